#include "talux/MessageWnd.h"

#include "TestUtil.h"

#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QImage>
#include <QTest>
#include <QWheelEvent>
#include <QScrollBar>
#include <QWindow>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using talux_test::FromSjis;
using talux_test::ModalAnswers;
using talux_test::WriteFile;

namespace {

std::string NumberedLines(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "line " + std::to_string(i) + "\n";
    return text;
}

class MessageWndTest : public ::testing::Test {
protected:
    std::unique_ptr<CMessageWnd> Show(const std::string& path) {
        auto wnd = std::make_unique<CMessageWnd>(QString::fromStdString(path));
        wnd->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(wnd.get()));
        QCoreApplication::processEvents();
        return wnd;
    }
    static void Wheel(QWidget* w, int delta, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        const QPointF pos(10, 10);
        QWheelEvent event(pos, w->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton,
                          modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(w, &event);
    }
    // The first characters of the line the window draws first.
    static std::string TopLine(const CMessageWnd& w) {
        const std::string& text = w.GetText();
        const std::size_t top = w.GetTopOffset();
        return text.substr(top, text.find('\r', top) - top);
    }
    static bool AllWhite(QWidget* w) {
        const QImage image = w->grab().toImage();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y) != QColor(Qt::white)) return false;
        return true;
    }
    QTemporaryDir m_dir;
};

TEST_F(MessageWndTest, ShowsDecodedJapaneseTitledWithThePath) {
    const std::string path =
        WriteFile(m_dir, "jp.eml",
                  "Subject: =?ISO-2022-JP?B?GyRCRnxLXDhsJE43b0w+GyhC?=\n\n\x1b$BK\\J8$G$9\x1b(B\n");
    auto wnd = Show(path);
    EXPECT_EQ(wnd->GetPath().toStdString(), path);
    EXPECT_EQ(wnd->windowHandle()->title().toStdString(), path);
    EXPECT_EQ(wnd->frameGeometry(), QRect(0, 0, 600, 300));
    ASSERT_TRUE(wnd->IsLoaded());
    EXPECT_EQ(FromSjis(wnd->GetText()),
              QString::fromUtf8("Subject: 日本語の件名\r\n\r\n本文です\r\n"));
    EXPECT_FALSE(AllWhite(wnd.get()));
}

TEST_F(MessageWndTest, TitleShowsAPathWithQtsPlaceholder) {
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("a[*]b")));
    const std::string path = WriteFile(m_dir, QStringLiteral("a[*]b/m"), "x\n");
    auto wnd = Show(path);
    EXPECT_EQ(wnd->windowHandle()->title().toStdString(), path);
    EXPECT_TRUE(wnd->IsLoaded());
}

TEST_F(MessageWndTest, NotLoadedBeforeItsFirstPaint) {
    const std::string path = WriteFile(m_dir, "m", "a\n");
    CMessageWnd wnd(QString::fromStdString(path));
    EXPECT_FALSE(wnd.IsLoaded());
    EXPECT_TRUE(wnd.GetText().empty());
}

TEST_F(MessageWndTest, WheelMovesOnePagePerNotch) {
    auto wnd = Show(WriteFile(m_dir, "m", NumberedLines(200)));
    // Each line is one display line: a page is as many lines as the window holds wholly.
    const int page = wnd->height() / QFontMetrics(wnd->font()).height();
    ASSERT_GT(page, 1);

    Wheel(wnd.get(), 120);  // away from the user at the top: nothing moves
    EXPECT_EQ(wnd->GetTopOffset(), 0u);

    Wheel(wnd.get(), -120);
    EXPECT_EQ(TopLine(*wnd), "line " + std::to_string(page));
    Wheel(wnd.get(), -240);  // a delta of two notches is two pages
    EXPECT_EQ(TopLine(*wnd), "line " + std::to_string(3 * page));

    for (int i = 0; i < 3; ++i)  // a high-resolution wheel: a page only once 120 add up
        Wheel(wnd.get(), -40);
    EXPECT_EQ(TopLine(*wnd), "line " + std::to_string(4 * page));
    Wheel(wnd.get(), -30);
    EXPECT_EQ(TopLine(*wnd), "line " + std::to_string(4 * page));
    Wheel(wnd.get(), 30);  // turning back starts afresh
    Wheel(wnd.get(), -90);
    EXPECT_EQ(TopLine(*wnd), "line " + std::to_string(4 * page));

    Wheel(wnd.get(), 120);
    EXPECT_EQ(TopLine(*wnd), "line " + std::to_string(3 * page));

    Wheel(wnd.get(), -120, Qt::ControlModifier);
    Wheel(wnd.get(), -120, Qt::ShiftModifier);
    EXPECT_EQ(TopLine(*wnd), "line " + std::to_string(3 * page));
}

// Paging stops at the last page: the last line stays at the bottom of the window.
TEST_F(MessageWndTest, WheelAtTheEndKeepsTheLastPage) {
    auto wnd = Show(WriteFile(m_dir, "m", NumberedLines(100)));
    const int page = wnd->height() / QFontMetrics(wnd->font()).height();
    ASSERT_LT(2 * page, 100);
    for (int i = 0; i < 40; ++i) Wheel(wnd.get(), -120);
    EXPECT_EQ(TopLine(*wnd), "line " + std::to_string(100 - page));
    EXPECT_FALSE(AllWhite(wnd.get()));
    Wheel(wnd.get(), 120);
    EXPECT_EQ(TopLine(*wnd), "line " + std::to_string(100 - 2 * page));
}

// The keys move the text as the wheel and the scroll bar do; each case starts at the line given.
TEST_F(MessageWndTest, KeysMoveByPagesAndLines) {
    auto wnd = Show(WriteFile(m_dir, "m", NumberedLines(100)));
    const int page = wnd->height() / QFontMetrics(wnd->font()).height();
    ASSERT_GT(page, 2);
    const int last = 100 - page;
    const struct {
        const char* what;
        int from;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int to;
    } cases[] = {
        {"PageDown", 0, Qt::Key_PageDown, Qt::NoModifier, page},
        {"Space", 1, Qt::Key_Space, Qt::NoModifier, 1 + page},
        {"PageDown near the end", last - 1, Qt::Key_PageDown, Qt::NoModifier, last},
        {"Space at the end", last, Qt::Key_Space, Qt::NoModifier, last},
        {"PageUp", 2 * page, Qt::Key_PageUp, Qt::NoModifier, page},
        {"Shift+Space", 2 * page, Qt::Key_Space, Qt::ShiftModifier, page},
        {"PageUp near the top", 1, Qt::Key_PageUp, Qt::NoModifier, 0},
        {"Down", 5, Qt::Key_Down, Qt::NoModifier, 6},
        {"Down at the end", last, Qt::Key_Down, Qt::NoModifier, last},
        {"Up", 5, Qt::Key_Up, Qt::NoModifier, 4},
        {"Up at the top", 0, Qt::Key_Up, Qt::NoModifier, 0},
        {"Home", 50, Qt::Key_Home, Qt::NoModifier, 0},
        {"End", 3, Qt::Key_End, Qt::NoModifier, last},
        {"Ctrl+End is not End", 3, Qt::Key_End, Qt::ControlModifier, 3},
    };
    QScrollBar* bar = wnd->GetScrollBar();
    ASSERT_TRUE(bar);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->maximum(), last);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bar->setValue(c.from);  // the scroll bar moves the text
        ASSERT_EQ(TopLine(*wnd), "line " + std::to_string(c.from));
        QTest::keyClick(wnd.get(), c.key, c.modifiers);
        EXPECT_EQ(TopLine(*wnd), "line " + std::to_string(c.to));
        EXPECT_EQ(bar->value(), c.to);  // and follows the text
    }
}

// A message that fits the window does not move.
TEST_F(MessageWndTest, AShortMessageStaysWhereItIs) {
    auto wnd = Show(WriteFile(m_dir, "m", NumberedLines(3)));
    for (Qt::Key key : {Qt::Key_PageDown, Qt::Key_Space, Qt::Key_Down, Qt::Key_End}) {
        QTest::keyClick(wnd.get(), key);
        EXPECT_EQ(wnd->GetTopOffset(), 0u);
    }
    Wheel(wnd.get(), -120);
    EXPECT_EQ(wnd->GetTopOffset(), 0u);
    EXPECT_EQ(wnd->GetScrollBar()->maximum(), 0);
}

TEST_F(MessageWndTest, ResizingChangesTheStep) {
    auto wnd = Show(WriteFile(m_dir, "m", NumberedLines(200)));
    const int lineHeight = QFontMetrics(wnd->font()).height();
    const int before = wnd->height() / lineHeight;
    wnd->resize(600, 300 + 5 * lineHeight);
    QCoreApplication::processEvents();
    const int after = wnd->height() / lineHeight;
    EXPECT_GE(after, before + 4);
    Wheel(wnd.get(), -120);
    EXPECT_EQ(TopLine(*wnd), "line " + std::to_string(after));
}

// Text lines that wrap over several display lines: a notch moves by the lines the window showed
// wholly, so paging down and back up shows every line.
TEST_F(MessageWndTest, WheelStepsByTheLinesShown) {
    auto probe = Show(WriteFile(m_dir, "probe", "x\n"));
    const int width = probe->TextWidth();
    const QFontMetrics fm(probe->font());
    probe.reset();
    // A word wider than half the window and narrower than it takes a display line of its own,
    // so a text line of k such words takes exactly k display lines.
    std::string word = "m";
    while (fm.horizontalAdvance(QString::fromStdString(word)) <= width * 11 / 20) word += "m";
    ASSERT_LT(fm.horizontalAdvance(QString::fromStdString("99 " + word)), width);
    const int kinds[] = {1, 3, 2, 7, 1, 1, 4, 24, 2};  // 24: taller than the window
    std::vector<int> rows;
    std::string text;
    for (int i = 0; i < 60; ++i) {
        const int k = kinds[i % std::size(kinds)];
        rows.push_back(k);
        text += std::to_string(i);
        for (int w = 0; w < k; ++w) text += " " + word;
        text += "\n";
    }
    auto wnd = Show(WriteFile(m_dir, "m", text));
    const int shown = wnd->height() / fm.height();
    ASSERT_LT(shown, 24);
    ASSERT_GT(shown, 8);
    auto lineIndex = [&] {
        const std::string top = TopLine(*wnd);
        return top.empty() ? static_cast<int>(rows.size()) : std::stoi(top);
    };
    auto rowsOf = [&](int from, int to) {
        int sum = 0;
        for (int i = from; i < to; ++i) sum += rows[i];
        return sum;
    };
    // From top, the page ends before the first line that does not fit (a taller one alone).
    auto expectWholePage = [&](int from, int to) {
        ASSERT_LT(from, to);
        if (to - from > 1) {
            EXPECT_LE(rowsOf(from, to), shown) << from << ".." << to;
        }
        if (to < static_cast<int>(rows.size())) {
            EXPECT_GT(rowsOf(from, to + 1), shown) << from << ".." << to;
        }
    };
    // The last page: the lines from there to the end fit (or it is the last line alone).
    int lastTop = static_cast<int>(rows.size()) - 1;
    while (lastTop > 0 && rowsOf(lastTop - 1, static_cast<int>(rows.size())) <= shown) --lastTop;
    std::vector<int> down{0};
    for (;;) {
        Wheel(wnd.get(), -120);
        if (lineIndex() == down.back() || down.size() > 100) break;
        down.push_back(lineIndex());
        if (down.back() < lastTop) expectWholePage(down[down.size() - 2], down.back());
    }
    EXPECT_EQ(down.back(), lastTop);
    std::vector<int> up{down.back()};
    while (up.back() > 0 && up.size() < 100) {
        Wheel(wnd.get(), 120);
        up.push_back(lineIndex());
        const int from = up.back(), to = up[up.size() - 2];
        ASSERT_LT(from, to) << "a notch away from the user moves back";
        if (to - from > 1) {
            EXPECT_LE(rowsOf(from, to), shown) << from << ".." << to;
        }
        if (from > 0) {
            EXPECT_GT(rowsOf(from - 1, to), shown) << from << ".." << to;
        }
    }
}

TEST_F(MessageWndTest, RightClickReturnsToTheTop) {
    auto wnd = Show(WriteFile(m_dir, "m", NumberedLines(200)));
    Wheel(wnd.get(), -360);
    ASSERT_GT(wnd->GetTopOffset(), 0u);
    QTest::mouseClick(wnd.get(), Qt::LeftButton);
    EXPECT_GT(wnd->GetTopOffset(), 0u);
    QTest::mouseClick(wnd.get(), Qt::RightButton);
    EXPECT_EQ(wnd->GetTopOffset(), 0u);
}

TEST_F(MessageWndTest, UnreadableFileIsReportedOnce) {
    ModalAnswers answers;
    QString text, caption;
    answers.Add(ModalAnswers::Press(QMessageBox::Ok, &text, &caption));
    auto wnd = Show(m_dir.filePath("missing.eml").toStdString());
    ASSERT_TRUE(talux_test::WaitFor([&] { return answers.Answered() == 1; }));
    EXPECT_EQ(text, QString::fromUtf8("ファイルの読み込みに失敗しました"));
    EXPECT_EQ(caption, QStringLiteral("TALUX"));
    for (int i = 0; i < 3; ++i) {
        wnd->repaint();
        wnd->resize(600, 280 + i);
        QTest::qWait(20);
    }
    EXPECT_EQ(answers.Answered(), 1);
    EXPECT_FALSE(wnd->IsLoaded());
}

// A file bigger than the memory the program may take is reported, and the program goes on.
TEST_F(MessageWndTest, FileTooBigForMemoryIsReported) {
    const QString path = m_dir.filePath(QStringLiteral("big.eml"));
    const qint64 size = qint64(4) << 30;  // sparse: takes no room on disk
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(size));
    }
    // Room for one more gigabyte of address space, far less than the file.
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &old), 0);
    rlimit limit = old;
    limit.rlim_cur = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (rlim_t(1) << 30);
    ASSERT_EQ(setrlimit(RLIMIT_AS, &limit), 0);

    ModalAnswers answers;
    QString text;
    answers.Add(ModalAnswers::Press(QMessageBox::Ok, &text));
    auto wnd = Show(path.toStdString());
    const bool answered = talux_test::WaitFor([&] { return answers.Answered() == 1; });
    setrlimit(RLIMIT_AS, &old);
    EXPECT_TRUE(answered);
    EXPECT_EQ(text, QString::fromUtf8("ファイルの読み込みに失敗しました"));
    EXPECT_FALSE(wnd->IsLoaded());
    EXPECT_TRUE(wnd->GetText().empty());
}

}  // namespace
