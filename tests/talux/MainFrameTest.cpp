/*
 * Drives the Talux main frame and application through Qt Test and GoogleTest: menus and the status
 * bar, the about box, opening files by dialog, drop or command line, Save As, and the keys that
 * reach the frame's actions. Each fixture test starts a fresh CTaluxApp, finds actions by their
 * "ctl<id>" object names, and writes its input files into a temporary folder. Modal dialogs are
 * never shown to a user: ModalAnswers handlers, queued in the order the dialogs appear, pick a
 * file, press a button or read the dialog's texts. The tests outside the fixture build their own
 * app to check command-line starts and a window size carried over to the next start.
 */
#include "talux/MainFrame.h"

#include "talux/MessageWnd.h"
#include "talux/TaluxApp.h"
#include "talux/TaluxDoc.h"

#include "TestUtil.h"

#include "platform/qt/QtTranslations.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QTranslator>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QStatusBar>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <thread>

using talux_test::ModalAnswers;
using talux_test::ReadFile;
using talux_test::WriteFile;

namespace {

// An ISO-2022-JP message with an encoded-word Subject, bare "\n" line ends, and a last line with
// no line end.
const std::string kMessage =
    "Subject: =?ISO-2022-JP?B?GyRCJUYlOSVIGyhC?=\n"
    "\n"
    "\x1b$BK\\J8$G$9\x1b(B\n"
    "last";
// What the frame shows and saves for kMessage: the same lines in Shift_JIS, each ended by "\r\n",
// including the last one, which had no line end in the file.
const std::string kShown =
    "Subject: \x83\x65\x83\x58\x83\x67\r\n\r\n\x96\x7b\x95\xb6\x82\xc5\x82\xb7\r\nlast\r\n";

// Each test gets its own application, main frame and folder; m_dir is destroyed before m_app, so
// the files go first.
class MainFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        // No arguments: the frame starts empty, with the untitled title.
        ASSERT_TRUE(m_app.InitInstance({}));
        m_pFrame = m_app.GetMainFrame();
        // Geometry, actions and focus are checked only once the frame is really on screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_pFrame));
    }
    // Shows the file and waits for the message window's first paint.
    CMessageWnd* ShowAndPaint(const std::string& path) {
        m_pFrame->ShowMessageFile(QString::fromStdString(path));
        CMessageWnd* wnd = m_pFrame->GetMessageWnd();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(wnd));
        // Handles events still queued after exposure, such as the first paint, before the caller
        // reads the window.
        QCoreApplication::processEvents();
        return wnd;
    }
    void Drop(const QStringList& files) {
        // The events only hold a pointer to the data, so it is created before both events and
        // deleted only after both were sent.
        auto* data = new QMimeData;
        QList<QUrl> urls;
        for (const QString& f : files) urls << QUrl::fromLocalFile(f);
        data->setUrls(urls);
        const QPoint pos(20, 40);
        // sendEvent delivers synchronously, so whether the frame accepted the enter is known on
        // the next line; a refused enter would make the drop meaningless.
        QDragEnterEvent enter(pos, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_pFrame, &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent drop(pos, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_pFrame, &drop);
        delete data;
    }
    QAction* Action(int id) const {
        // Actions and widgets carry object names "ctl" plus their numeric id; nullptr when the
        // frame has no such action.
        return m_pFrame->findChild<QAction*>(QStringLiteral("ctl%1").arg(id));
    }

    CTaluxApp m_app;
    CMainFrame* m_pFrame = nullptr;
    QTemporaryDir m_dir;
};

TEST_F(MainFrameTest, FrameMenuAndStatusBar) {
    EXPECT_EQ(m_pFrame->windowTitle(), QString::fromUtf8("無題 - TALUX"));
    // The frame opens at the origin with a 300 by 200 outer size.
    EXPECT_EQ(m_pFrame->frameGeometry(), QRect(0, 0, 300, 200));
    QStringList menus;
    EXPECT_FALSE(QApplication::windowIcon().isNull());
    EXPECT_EQ(Action(57604)->shortcutContext(),
              Qt::ApplicationShortcut);  // also from the message window
    for (QAction* a : m_pFrame->menuBar()->actions()) menus << a->text();
    EXPECT_EQ(menus, QStringList({QString::fromUtf8("ﾌｧｲﾙ(&F)"), QString::fromUtf8("ﾍﾙﾌﾟ(&H)")}));
    const struct {
        int id;
        const char* text;
        QKeySequence key;
    } actions[] = {
        {57601, "開く(&O)...", QKeySequence(Qt::CTRL | Qt::Key_O)},
        {57665, "ｱﾌﾟﾘｹｰｼｮﾝの終了(&X)", QKeySequence()},
        {57664, "TALUX のﾊﾞｰｼﾞｮﾝ情報(&A)...", QKeySequence()},
        {57604, "名前を付けて保存(&A)...", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)},
        {57600, "", QKeySequence(Qt::CTRL | Qt::Key_N)},
        {57603, "", QKeySequence(Qt::CTRL | Qt::Key_S)},
        {57607, "", QKeySequence(Qt::CTRL | Qt::Key_P)},
    };
    for (const auto& a : actions) {
        QAction* action = Action(a.id);
        ASSERT_NE(action, nullptr) << a.id;
        EXPECT_EQ(action->text(), QString::fromUtf8(a.text));
        EXPECT_EQ(action->shortcut(), a.key) << a.id;
    }
    // The status bar is found by its object name; five labels, and the one named ctl0 holds the
    // idle text.
    auto* bar = m_pFrame->findChild<QStatusBar*>(QStringLiteral("ctl59393"));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->findChildren<QLabel*>().size(), 5);
    EXPECT_EQ(bar->findChild<QLabel*>(QStringLiteral("ctl0"))->text(), QString::fromUtf8("ﾚﾃﾞｨ"));
}

TEST_F(MainFrameTest, AboutBox) {
    ModalAnswers answers;
    QString title, line;
    // The handler keeps the last non-empty label, since the loop overwrites line, then closes the
    // box through the button named ctl1.
    answers.Add([&](QWidget* w) {
        title = w->windowTitle();
        for (QLabel* label : w->findChildren<QLabel*>())
            if (!label->text().isEmpty()) line = label->text();
        w->findChild<QPushButton*>(QStringLiteral("ctl1"))->click();
    });
    // trigger returns only after the modal box closed, so title and line are filled by then.
    Action(57664)->trigger();
    EXPECT_EQ(title, QString::fromUtf8("TALUXのﾊﾞｰｼﾞｮﾝ情報"));
    EXPECT_EQ(line, QStringLiteral("Talux Reader (Single Version) Ver 1.0"));
}

TEST_F(MainFrameTest, OpenShowsTheFileAndReplacesTheWindow) {
    const std::string first = WriteFile(m_dir, "first.eml", "first\n");
    const std::string second = WriteFile(m_dir, "second.eml", "second\n");
    ModalAnswers answers;
    QString title;
    // The chooser's title is captured to check it is the open dialog.
    answers.Add(ModalAnswers::Choose(QString::fromStdString(first), &title));
    Action(57601)->trigger();
    EXPECT_EQ(title, QStringLiteral("Open File"));
    // A QPointer turns null when its window is deleted, which is how the later check sees the
    // first window destroyed.
    QPointer<CMessageWnd> wnd = m_pFrame->GetMessageWnd();
    ASSERT_TRUE(wnd);
    EXPECT_EQ(wnd->GetPath().toStdString(), first);

    EXPECT_EQ(m_pFrame->windowTitle(), QStringLiteral("first.eml - TALUX"));

    answers.Add(ModalAnswers::Choose(QString()));  // cancelled: nothing changes
    Action(57601)->trigger();
    // A cancelled chooser leaves the same window object and title.
    EXPECT_EQ(m_pFrame->GetMessageWnd(), wnd.data());
    EXPECT_EQ(m_pFrame->windowTitle(), QStringLiteral("first.eml - TALUX"));

    answers.Add(ModalAnswers::Choose(QString::fromStdString(second)));
    Action(57601)->trigger();
    EXPECT_FALSE(wnd);  // the first window is gone
    CMessageWnd* now = m_pFrame->GetMessageWnd();
    EXPECT_EQ(now->GetPath().toStdString(), second);
    // Each new message window takes the 600 by 300 size at the origin.
    EXPECT_EQ(now->frameGeometry(), QRect(0, 0, 600, 300));
    EXPECT_EQ(m_pFrame->windowTitle(), QStringLiteral("second.eml - TALUX"));
}

// With Qt's Japanese translations installed (as the program does at start), the file dialog of
// "開く" has Japanese buttons.
TEST_F(MainFrameTest, TheOpenDialogSpeaksJapanese) {
    const QList<QTranslator*> translators = platform::qt::InstallQtJapanese();
    // Nothing to check on a system without Qt's translation files.
    if (translators.isEmpty())
        GTEST_SKIP() << "Qt's Japanese translations are not installed (qt6-translations-l10n)";
    ModalAnswers answers;
    QString cancel;
    answers.Add([&](QFileDialog& dialog) {
        // The dialog comes here unshown; Qt builds its own widgets when it shows.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        // Without the non-native option and show, the button box would not exist yet and cancel
        // would stay empty.
        dialog.show();
        if (auto* box = dialog.findChild<QDialogButtonBox*>())
            if (QPushButton* button = box->button(QDialogButtonBox::Cancel))
                cancel = button->text();
        dialog.close();
        // An empty list is a cancelled choice, so the open action changes nothing.
        return QStringList();
    });
    Action(57601)->trigger();
    // Removed and deleted right away so the translations do not reach later tests in the same
    // process.
    for (QTranslator* translator : translators) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
    // Exactly one dialog reached the handler, so cancel comes from the open action's dialog.
    EXPECT_EQ(answers.Answered(), 1);
    EXPECT_EQ(cancel, QString::fromUtf8("キャンセル"));
}

TEST_F(MainFrameTest, DropShowsTheFirstAndTitlesTheLast) {
    const QStringList files = {QString::fromStdString(WriteFile(m_dir, "one.eml", "one\n")),
                               QString::fromStdString(WriteFile(m_dir, "two.eml", "two\n")),
                               QString::fromStdString(WriteFile(m_dir, "three.eml", "three\n"))};
    Drop(files);
    CMessageWnd* wnd = m_pFrame->GetMessageWnd();
    ASSERT_NE(wnd, nullptr);
    EXPECT_EQ(wnd->GetPath(), files[0]);
    // With three files dropped, the window shows files[0], while the title and the document's path
    // follow files[2].
    EXPECT_EQ(m_pFrame->windowTitle(), QStringLiteral("three.eml - TALUX"));
    EXPECT_EQ(m_app.GetDocument()->GetPathName(), files[2]);
}

TEST_F(MainFrameTest, SaveKeysAfterADropLeaveTheFileUntouched) {
    const std::string path = WriteFile(m_dir, "msg.eml", kMessage);
    Drop({QString::fromStdString(path)});
    ModalAnswers answers;  // any dialog that comes up is closed and counted
    // The key click only reaches the frame's shortcut once the frame is the active window.
    m_pFrame->activateWindow();
    (void)QTest::qWaitForWindowActive(m_pFrame);
    QTest::keyClick(m_pFrame, Qt::Key_S, Qt::ControlModifier);
    Action(57603)->trigger();
    // Gives queued events time to run before the checks: no dialog, and the file's bytes
    // unchanged.
    QTest::qWait(30);
    EXPECT_EQ(answers.Answered(), 0);
    EXPECT_EQ(ReadFile(path), kMessage);
    // Also resets the title to untitled, checked at the end.
    Action(57600)->trigger();  // a new document, then save it: still nothing written
    Action(57603)->trigger();
    EXPECT_EQ(ReadFile(path), kMessage);
    EXPECT_EQ(m_pFrame->windowTitle(), QString::fromUtf8("無題 - TALUX"));
}

TEST_F(MainFrameTest, SaveAsWritesTheDecodedText) {
    CMessageWnd* wnd = ShowAndPaint(WriteFile(m_dir, "msg.eml", kMessage));
    ASSERT_TRUE(wnd->IsLoaded());
    const QString out = m_dir.filePath("out.txt");
    ModalAnswers answers;
    QString title, ask, askCaption, done;
    // Three dialogs in order: the file chooser, a confirmation naming the chosen path, and the
    // final notice.
    answers.Add(ModalAnswers::Choose(out, &title));
    answers.Add(ModalAnswers::Press(QMessageBox::Ok, &ask, &askCaption));
    answers.Add(ModalAnswers::Press(QMessageBox::Ok, &done));
    Action(57604)->trigger();
    // Zero pending means all three queued answers were used.
    EXPECT_EQ(answers.Pending(), 0);
    EXPECT_EQ(title, QStringLiteral("Save File"));
    EXPECT_EQ(ask, QString::fromUtf8("%1 に保存してもよろしいですか？").arg(out));
    EXPECT_EQ(askCaption, QString::fromUtf8("ファイル保存"));
    EXPECT_EQ(done, QString::fromUtf8("ファイルを保存しました"));
    EXPECT_EQ(ReadFile(out.toStdString()), kShown);
}

TEST_F(MainFrameTest, SaveAsWritesLongLinesWhole) {
    // 2000 characters in one ISO-2022-JP run: one line of 4000 bytes in what is saved.
    std::string jis = "\x1b$B", sjis;
    for (int i = 0; i < 2000; ++i) {
        // 2000 such pairs after the ESC $ B escape; ESC ( B then returns to ASCII before the ".",
        // so the saved line is 4000 Shift_JIS bytes plus "." with no break inside.
        jis += "K\\";  // 本
        sjis += "\x96\x7b";
    }
    ShowAndPaint(WriteFile(m_dir, "long.eml", "Subject: s\n\n" + jis + "\x1b(B.\nend\n"));
    const QString out = m_dir.filePath("long.txt");
    ModalAnswers answers;
    answers.Add(ModalAnswers::Choose(out));
    answers.Add(ModalAnswers::Press(QMessageBox::Ok));
    answers.Add(ModalAnswers::Press(QMessageBox::Ok));
    Action(57604)->trigger();
    EXPECT_EQ(answers.Pending(), 0);
    EXPECT_EQ(ReadFile(out.toStdString()), "Subject: s\r\n\r\n" + sjis + ".\r\nend\r\n");
}

TEST_F(MainFrameTest, SaveAsAfterTheWindowWasClosed) {
    CMessageWnd* wnd = ShowAndPaint(WriteFile(m_dir, "msg.eml", kMessage));
    // The window is closed before Save As; the decoded text must still be saved.
    wnd->close();
    QCoreApplication::processEvents();
    // An existing file with other contents: the check expects it replaced by exactly kShown, not
    // appended to.
    const std::string out = WriteFile(m_dir, "old.txt", "old contents");
    ModalAnswers answers;
    QString done;
    answers.Add(ModalAnswers::Choose(QString::fromStdString(out)));
    answers.Add(ModalAnswers::Press(QMessageBox::Ok));
    answers.Add(ModalAnswers::Press(QMessageBox::Ok, &done));
    Action(57604)->trigger();
    EXPECT_EQ(done, QString::fromUtf8("ファイルを保存しました"));
    EXPECT_EQ(ReadFile(out), kShown);
}

TEST_F(MainFrameTest, SaveAsCancelledOrRefusedWritesNothing) {
    ShowAndPaint(WriteFile(m_dir, "msg.eml", kMessage));
    const std::string out = WriteFile(m_dir, "keep.txt", "keep");
    ModalAnswers answers;
    // First run: the chooser is cancelled, one dialog in all.
    answers.Add(ModalAnswers::Choose(QString()));
    Action(57604)->trigger();
    answers.Add(ModalAnswers::Choose(QString::fromStdString(out)));
    // Second run: a file is chosen but the confirmation is cancelled; one plus two dialogs make
    // the three counted below.
    answers.Add(ModalAnswers::Press(QMessageBox::Cancel));
    Action(57604)->trigger();
    EXPECT_EQ(answers.Answered(), 3);
    EXPECT_EQ(ReadFile(out), "keep");
}

TEST_F(MainFrameTest, SaveAsFailureIsReported) {
    ShowAndPaint(WriteFile(m_dir, "msg.eml", kMessage));
    ModalAnswers answers;
    QString done;
    // A path under folders that do not exist; the confirmation is accepted, and the third dialog
    // carries the failure text.
    answers.Add(ModalAnswers::Choose(m_dir.filePath("no/such/folder/out.txt")));
    answers.Add(ModalAnswers::Press(QMessageBox::Ok));
    answers.Add(ModalAnswers::Press(QMessageBox::Ok, &done));
    Action(57604)->trigger();
    EXPECT_EQ(done, QString::fromUtf8("ファイルの保存に失敗しました"));
}

TEST_F(MainFrameTest, SaveAsDoesNothingBeforeAnyText) {
    ModalAnswers answers;
    // With no window at all, no dialog may come up.
    Action(57604)->trigger();  // no message window yet
    m_pFrame->ShowMessageFile(m_dir.filePath("missing"));
    // The missing file gives exactly one dialog, the read failure; WaitFor polls until it has been
    // answered.
    ASSERT_TRUE(talux_test::WaitFor([&] { return answers.Answered() == 1; }));  // the read failure
    Action(57604)->trigger();  // a window that never loaded
    // The count staying at 1 shows that Save As on a window that never loaded opened no dialog.
    QTest::qWait(20);
    EXPECT_EQ(answers.Answered(), 1);
}

TEST_F(MainFrameTest, KeysWorkWhileTheMessageWindowIsActive) {
    const std::string path = WriteFile(m_dir, "msg.eml", kMessage);
    const std::string other = WriteFile(m_dir, "other.eml", "other\n");
    Drop({QString::fromStdString(path)});
    CMessageWnd* wnd = m_pFrame->GetMessageWnd();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(wnd));

    ModalAnswers answers;  // the dialogs of Open and Save As are cancelled
    // Only Open and Save As open a chooser; both are cancelled, so Answered ends at 2.
    answers.Add(ModalAnswers::Choose(QString()));
    answers.Add(ModalAnswers::Choose(QString()));
    const struct {
        QKeySequence key;
        int id;
    } keys[] = {
        {QKeySequence(Qt::CTRL | Qt::Key_O), 57601},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), 57604},
        {QKeySequence(Qt::CTRL | Qt::Key_S), 57603},
        {QKeySequence(Qt::CTRL | Qt::Key_P), 57607},
        {QKeySequence(Qt::CTRL | Qt::Key_N), 57600},
    };
    for (const auto& k : keys) {
        int triggered = 0;
        const auto connection =
            QObject::connect(Action(k.id), &QAction::triggered, [&] { ++triggered; });
        wnd->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(wnd));
        QTest::keySequence(wnd, k.key);
        // Exactly one: the key must reach the action from the message window, and must not fire
        // both there and in the frame.
        EXPECT_EQ(triggered, 1) << k.key.toString().toStdString();
        // Disconnected each round so the counter of one key does not see another's trigger.
        QObject::disconnect(connection);
    }
    EXPECT_EQ(answers.Answered(), 2);
    EXPECT_EQ(m_pFrame->windowTitle(), QString::fromUtf8("無題 - TALUX"));  // Ctrl+N
    EXPECT_EQ(ReadFile(path), kMessage);

    // Ctrl+O from the message window opens the chosen file in its place.
    wnd->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(wnd));
    answers.Add(ModalAnswers::Choose(QString::fromStdString(other)));
    QTest::keyClick(wnd, Qt::Key_O, Qt::ControlModifier);
    ASSERT_NE(m_pFrame->GetMessageWnd(), nullptr);
    // The window now shows the other file.
    EXPECT_EQ(m_pFrame->GetMessageWnd()->GetPath().toStdString(), other);
}

// Opening a named pipe, a device or a folder is refused at once with the read failure; the
// frame's document is not touched by a drop of one.
TEST_F(MainFrameTest, WhatIsNotARegularFileIsRefusedWithoutWaiting) {
    const std::string pipe = m_dir.filePath(QStringLiteral("pipe")).toStdString();
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // Should the program open the pipe after all, a writer comes and goes, so that the test
    // ends (and fails on the time it took) instead of hanging.
    std::atomic<bool> done{false};
    // Opening a FIFO for reading blocks until a writer opens it; after 3 s this thread opens the
    // write end every 50 ms to release such a reader. With O_NONBLOCK the open fails while no
    // reader waits, and that failure is ignored. It stops when done is set or after 30 s.
    std::thread rescue([&] {
        const auto from = std::chrono::steady_clock::now();
        while (!done && std::chrono::steady_clock::now() < from + std::chrono::seconds(30)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (std::chrono::steady_clock::now() < from + std::chrono::seconds(3)) continue;
            const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
        }
    });
    const struct {
        std::string path;
        bool drop;
    } cases[] = {
        {pipe, false},
        {pipe, true},
        {"/dev/null", false},
        {"/dev/null", true},
        {m_dir.path().toStdString(), false},
    };
    for (const auto& c : cases) {
        ModalAnswers answers;
        QString text;
        answers.Add(ModalAnswers::Press(QMessageBox::Ok, &text));
        QElapsedTimer timer;
        timer.start();
        if (c.drop)
            Drop({QString::fromStdString(c.path)});
        else
            m_pFrame->ShowMessageFile(QString::fromStdString(c.path));
        EXPECT_TRUE(talux_test::WaitFor([&] { return answers.Answered() == 1; }))
            << c.path << " drop " << c.drop;
        // Refusal must come well before the rescue thread's 3 s.
        EXPECT_LT(timer.elapsed(), 2000) << c.path << " drop " << c.drop;
        EXPECT_EQ(text, QString::fromUtf8("ファイルの読み込みに失敗しました"));
        // A window exists after each case but never loaded, and the title stays untitled.
        EXPECT_FALSE(m_pFrame->GetMessageWnd()->IsLoaded());
        EXPECT_EQ(m_pFrame->windowTitle(), QString::fromUtf8("無題 - TALUX"));
    }
    // Set before join, or the rescue thread would run its full 30 s.
    done = true;
    rescue.join();
}

// "talux mail.eml" typed in a terminal shows the message as a drop does.
TEST(TaluxApp, CommandLineFileShowsItsMessageAsADropDoes) {
    QTemporaryDir dir;
    const std::string path = WriteFile(dir, "cmd.eml", kMessage);
    CTaluxApp app;
    ASSERT_TRUE(app.InitInstance({QString::fromStdString(path)}));
    CMessageWnd* wnd = app.GetMainFrame()->GetMessageWnd();
    ASSERT_NE(wnd, nullptr);
    EXPECT_EQ(wnd->GetPath(), QString::fromStdString(path));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(wnd));
    ASSERT_TRUE(talux_test::WaitFor([wnd] { return wnd->IsLoaded(); }));
    EXPECT_EQ(wnd->GetText(), kShown);
    EXPECT_EQ(app.GetMainFrame()->windowTitle(), QStringLiteral("cmd.eml - TALUX"));
    // Showing the message leaves the file's bytes as written.
    EXPECT_EQ(ReadFile(path), kMessage);
}

// The message window can be made larger, its text taking the new room, and the next message
// window, at the next start, takes the size it was left at.
TEST(TaluxApp, MessageWindowGrowsAndKeepsItsSize) {
    QTemporaryDir dir;
    std::string message = kMessage + "\n";
    for (int i = 0; i < 200; ++i) message += "word ";
    const QString path = QString::fromStdString(WriteFile(dir, "long.eml", message));
    QSize kept;
    const auto darkColumns = [](CMessageWnd* wnd, int from) {
        // Counts the columns from x = from on that have at least one pixel darker than gray 128;
        // the inner break counts each column once.
        const QImage image = wnd->grab().toImage();
        int count = 0;
        for (int x = from; x < image.width(); ++x)
            for (int y = 0; y < image.height(); ++y)
                if (qGray(image.pixel(x, y)) < 128) {
                    ++count;
                    break;
                }
        return count;
    };
    {
        CTaluxApp app;
        ASSERT_TRUE(app.InitInstance({path}));
        CMessageWnd* wnd = app.GetMainFrame()->GetMessageWnd();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(wnd));
        ASSERT_TRUE(talux_test::WaitFor([wnd] { return wnd->IsLoaded(); }));
        EXPECT_EQ(wnd->frameGeometry().size(), QSize(600, 300));
        // At about 600 pixels wide the image ends before x = 620, so the loop does not run and the
        // count is 0.
        EXPECT_EQ(darkColumns(wnd, 620), 0);
        // The 200 "word " pieces make one 1000-character line, which must now fill columns 620 to
        // 899.
        wnd->resize(900, 500);
        ASSERT_TRUE(talux_test::WaitFor([wnd] { return wnd->size() == QSize(900, 500); }));
        QCoreApplication::processEvents();
        EXPECT_GT(darkColumns(wnd, 620), 100);  // the long line now runs on past the old edge
        // The first application is destroyed at the end of this block, before the next one starts.
        kept = wnd->frameGeometry().size();
    }
    CTaluxApp next;
    ASSERT_TRUE(next.InitInstance({path}));
    CMessageWnd* wnd = next.GetMainFrame()->GetMessageWnd();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(wnd));
    // The next start's window takes the size left behind, still at the origin.
    EXPECT_EQ(wnd->frameGeometry().size(), kept);
    EXPECT_EQ(wnd->frameGeometry().topLeft(), QPoint(0, 0));
}

TEST(TaluxApp, ShowSwitchShowsTheFile) {
    QTemporaryDir dir;
    const QString path = QString::fromStdString(WriteFile(dir, "cmd.eml", kMessage));
    CTaluxApp app;
    // "-show" before the path still shows the file.
    ASSERT_TRUE(app.InitInstance({QStringLiteral("-show"), path}));
    CMessageWnd* wnd = app.GetMainFrame()->GetMessageWnd();
    ASSERT_NE(wnd, nullptr);
    EXPECT_EQ(wnd->GetPath(), path);
    EXPECT_EQ(app.GetMainFrame()->windowTitle(), QStringLiteral("cmd.eml - TALUX"));
}

TEST(TaluxApp, UnreadableCommandLineFileEndsTheProgram) {
    QTemporaryDir dir;
    ModalAnswers answers;
    QString text;
    answers.Add(ModalAnswers::Press(QMessageBox::Ok, &text));
    CTaluxApp app;
    // A missing file makes start fail with a nonzero exit code after one read-failure dialog.
    EXPECT_FALSE(app.InitInstance({dir.filePath("missing.eml")}));
    EXPECT_NE(app.GetExitCode(), 0);
    EXPECT_EQ(text, QString::fromUtf8("ファイルの読み込みに失敗しました"));
}

TEST(TaluxApp, EmbeddedStartShowsNoWindow) {
    for (const char* arg : {"-Embedding", "/Automation", "-automation"}) {
        CTaluxApp app;
        // Each spelling makes InitInstance return false with exit code 0 and no frame.
        EXPECT_FALSE(app.InitInstance({QString::fromLatin1(arg)}));
        EXPECT_EQ(app.GetExitCode(), 0);
        EXPECT_EQ(app.GetMainFrame(), nullptr);
    }
}

TEST(TaluxApp, ParseCommandLine) {
    // The unknown "-x" is skipped, the first file is taken, and the second is ignored.
    const auto cmd = CTaluxApp::ParseCommandLine({"-x", "/home/a/m.eml", "b.eml"});
    EXPECT_FALSE(cmd.bEmbedded);
    EXPECT_EQ(cmd.strFileName, QStringLiteral("/home/a/m.eml"));
}

TEST(TaluxApp, CommandLineAnswer) {
    const auto answer = [](const QStringList& args) {
        // "talux" stands in the program-name slot before the tested arguments.
        return CTaluxApp::CommandLineAnswer(QStringList{QStringLiteral("talux")} + args);
    };
    // --version and --help get text back; a returned nullopt means the start goes on.
    EXPECT_EQ(answer({QStringLiteral("--version")}), QStringLiteral("talux 1.0\n"));
    const std::optional<QString> help = answer({QStringLiteral("--help")});
    ASSERT_TRUE(help);
    EXPECT_TRUE(help->contains(QStringLiteral("[file]"))) << help->toStdString();
    // The desktop entry's start and the framework's switches go on to InitInstance.
    EXPECT_EQ(answer({QStringLiteral("-show"), QStringLiteral("/home/a/m.eml")}), std::nullopt);
    EXPECT_EQ(answer({QStringLiteral("-Embedding")}), std::nullopt);
}

}  // namespace
