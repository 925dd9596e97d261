// The "検索" button and the search field through the real window: the match selected and shown,
// the next press going on after it, "最後まで検索しました" at the end and the walk from the top
// again; Enter in the search field searches instead of ending the program; hidden articles are
// no match; the stop control ends a search.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <fstream>
#include <functional>
#include <thread>

#include "AppFixture.h"
#include "kestro/store/HeaderSearch.h"
#include "kestro/store/HideRules.h"
#include "kestro/widgets/CHtmlViewCtl.h"
#include "kestro/widgets/TreeItems.h"
#include "platform/Paths.h"
#include "tests/support/Iconv.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

class SearchButtonTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        WriteIni("[NNTPREG10]\nSelected=1\n[Selection]\n0=127.0.0.1,fj.test\n");
        m_files = store::GroupFiles(m_work, "127.0.0.1", "fj.test");
        AddHeaderRows(m_files.HeaderMdb(),
                      {HeaderRow("1", "<a@x>", "First"), HeaderRow("2", "<b@x>", "Second"),
                       HeaderRow("3", "<c@x>", test_support::Sjis("茶A"))});
        Cached("<a@x>", "Subject: First\r\nX-Word: needle\r\n\r\nbody of the first\r\n");
        Cached("<b@x>", "Subject: Second\r\n\r\nbody with needle\r\n");
        Cached("<c@x>", "Subject: x\r\n\r\n" + test_support::Sjis("茶A") + "\r\n");
        Start();
        Select(Item(Tree(1000), {"NewsGroup", "127.0.0.1", "fj", "test"}));
        m_edit = m_dlg->findChild<QLineEdit*>("ctl1013");
    }
    void Cached(const std::string& id, const std::string& text) {
        test_support::WriteBytes(m_files.CacheFile(id), text);
    }
    // The label of the header tree's current item ("" when none).
    std::string Current() const { return m_dlg->Headers().Label(m_dlg->Headers().CurrentHandle()); }
    // Runs action, answering the message box it may show; that box's text ("" when none).
    static QString Answering(const std::function<void()>& action) {
        QString message;
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                message = box->text();
                box->button(QMessageBox::Ok)->click();
            }
        });
        answer.start(10);
        action();
        answer.stop();
        return message;
    }
    // Presses "検索" with text in the search field.
    QString Search(const QString& text) {
        m_edit->setText(text);
        return Answering([this] { Button(1019)->click(); });
    }
    QString PressInField(Qt::Key key) {
        m_edit->setFocus();
        return Answering([&] { QTest::keyClick(m_edit, key); });
    }

    store::GroupFiles m_files;
    QLineEdit* m_edit = nullptr;
};

TEST_F(SearchButtonTest, FindsTheNextMatchThenSaysItReachedTheEndThenStartsAgain) {
    EXPECT_EQ(Search(QStringLiteral("needle")), QString());
    EXPECT_EQ(Current(), "1 First");
    EXPECT_EQ(m_dlg->Headers().CurrentIndexLine(), 0);
    // The match is shown as if chosen: its body in the view, marked read.
    ASSERT_TRUE(Shows(m_dlg->m_pHtmlView, platform::PartFolder() / "body.txt"));
    EXPECT_TRUE(PlainText(m_dlg->m_pHtmlView).contains(QStringLiteral("body of the first")));
    EXPECT_EQ(store::ReadHeaders(m_files.HeaderMdb())[0].READ, "YES");
    EXPECT_TRUE(Button(1019)->hasFocus());

    EXPECT_EQ(Search(QStringLiteral("needle")), QString());
    EXPECT_EQ(Current(), "2 Second");
    EXPECT_EQ(Search(QStringLiteral("needle")), QStringLiteral("最後まで検索しました"));
    EXPECT_EQ(m_dlg->Headers().CurrentIndexLine(), -1);
    EXPECT_EQ(Search(QStringLiteral("needle")), QString());
    EXPECT_EQ(Current(), "1 First");

    // Restored after each: the command buttons follow the state again.
    for (int id : {1006, 1012, 1010, 1011, 1019, 1}) EXPECT_TRUE(Button(id)->isEnabled()) << id;
}

TEST_F(SearchButtonTest, ABytesMatchInsideADoubleByteCharacterIsNoMatch) {
    // "茶" is 92 83 and "ア" 83 41: the subject and the body hold those bytes, not the character.
    EXPECT_EQ(Search(QStringLiteral("ア")), QStringLiteral("最後まで検索しました"));
    EXPECT_EQ(Search(QStringLiteral("茶A")), QString());
    EXPECT_EQ(Current(), test_support::Sjis("3 茶A"));
}

TEST_F(SearchButtonTest, CheckBoxesChooseWhatIsSearched) {
    m_dlg->findChild<QCheckBox*>("ctl1020")->setChecked(false);
    EXPECT_EQ(Search(QStringLiteral("needle")), QString());
    EXPECT_EQ(Current(), "2 Second") << "the header line of the first is not searched";
    m_dlg->findChild<QCheckBox*>("ctl1021")->setChecked(false);
    EXPECT_EQ(Search(QStringLiteral("needle")), QStringLiteral("最後まで検索しました"));
    EXPECT_EQ(Search(QStringLiteral("First")), QString());
    EXPECT_EQ(Current(), "1 First") << "the subject is always searched";
    EXPECT_EQ(Search(QStringLiteral("needle")), QStringLiteral("最後まで検索しました"));
}

TEST_F(SearchButtonTest, EnterInTheSearchFieldSearchesAndTheWindowStays) {
    m_edit->setText(QStringLiteral("Second"));
    EXPECT_EQ(PressInField(Qt::Key_Return), QString());
    EXPECT_EQ(Current(), "2 Second");
    EXPECT_EQ(PressInField(Qt::Key_Enter), QStringLiteral("最後まで検索しました"));
    EXPECT_TRUE(m_dlg->isVisible());
    EXPECT_FALSE(m_dlg->IsClosing());
}

TEST_F(SearchButtonTest, AnEmptyFieldOrATextShiftJisCannotHoldFindsNothing) {
    EXPECT_EQ(Search(QString()), QString());
    EXPECT_EQ(Current(), "");
    EXPECT_EQ(m_dlg->Headers().CurrentIndexLine(), -1);
    // No article here holds "€" (the body holds "?", which a "€" typed is not).
    Cached("<b@x>", "Subject: Second\r\n\r\n?\r\n");
    EXPECT_EQ(Search(QStringLiteral("€")), QStringLiteral("最後まで検索しました"));
    EXPECT_EQ(Current(), "");
}

// A hidden article is no match, whether it is left out of the tree or shown greyed.
TEST_F(SearchButtonTest, HiddenArticlesAreLeftOut) {
    test_support::WriteBytes(m_work / store::kHideRulesFile, "* Subject contains - First\r\n");
    for (const bool bShown : {true, false}) {
        SCOPED_TRACE(bShown ? "shown greyed" : "left out of the tree");
        m_dlg->findChild<QAction*>("actShowHidden")->setChecked(bShown);  // builds the tree again
        ASSERT_EQ(TopCount(), bShown ? 3 : 2);
        EXPECT_EQ(Search(QStringLiteral("needle")), QString());
        EXPECT_EQ(Current(), "2 Second");
        EXPECT_EQ(Search(QStringLiteral("needle")), QStringLiteral("最後まで検索しました"));
        EXPECT_EQ(Search(QStringLiteral("First")), QStringLiteral("最後まで検索しました"));
    }
}

// The stop control ends a running "検索" and the window stays usable. The first article's cache
// file is a pipe whose writer holds it open for longer than the search's pump interval, so the
// search pumps the window after reading it, and the control is pressed there.
TEST_F(SearchButtonTest, TheStopControlEndsTheSearch) {
    using namespace std::chrono_literals;
    const fs::path pipe = m_files.CacheFile("<a@x>");
    fs::remove(pipe);
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::atomic<bool> bDone{false};
    std::thread writer([&] {
        int fd = -1;  // opens once the search holds the pipe open for reading
        while (fd < 0 && !bDone) {
            fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) std::this_thread::sleep_for(1ms);
        }
        if (fd < 0) return;
        const std::string text = "Subject: First\r\n\r\nbody\r\n";
        EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        std::this_thread::sleep_for(CHeaderSearch::kPumpInterval * 2);
        ::close(fd);
    });
    auto* control = m_dlg->findChild<QPushButton*>("ctlStop");
    bool bShown = false;
    QTimer stop;
    stop.setInterval(0);
    QObject::connect(&stop, &QTimer::timeout, [&] {
        if (!m_dlg->IsBusy()) return;
        stop.stop();
        bShown = control->isVisible() && control->isEnabled();
        control->click();
    });
    stop.start();
    const QString message = Search(QStringLiteral("needle"));
    bDone = true;
    writer.join();

    EXPECT_TRUE(bShown);
    EXPECT_EQ(message, QString());
    EXPECT_EQ(Current(), "");
    EXPECT_EQ(m_dlg->findChild<QLabel*>("ctl1032")->text(), QStringLiteral("検索を中止しました"));
    EXPECT_FALSE(control->isVisible());
    for (int id : {1006, 1012, 1019, 1}) EXPECT_TRUE(Button(id)->isEnabled()) << id;

    fs::remove(pipe);
    Cached("<a@x>", "Subject: First\r\nX-Word: needle\r\n\r\nbody of the first\r\n");
    EXPECT_EQ(Search(QStringLiteral("needle")), QString());
    EXPECT_EQ(Current(), "1 First");
}
