// Reading by keyboard through the real window: the keys of the header tree and the view, the
// context menu, the read marks they store in header.mdb, and the group tree's unread counts.
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWheelEvent>
#include <fstream>

#include "AppFixture.h"
#include "kestro/store/CDbTable.h"
#include "kestro/store/Expiry.h"
#include "kestro/widgets/CHtmlViewCtl.h"
#include "kestro/widgets/TreeItems.h"
#include "tests/support/InnServer.h"

using kestro::IsItemBold;
using kestro::kNormalImageRole;

namespace {

std::string Read(const std::filesystem::path& mdb, const std::string& num) {
    CDbTable table;
    std::string read = "<none>";
    if (table.Open(store::kHeaderTable, mdb) && table.FindFirst("Num", num))
        table.GetField("READ", "", read);
    return read;
}

HeaderRecord Reply(const std::string& num, const std::string& id, const std::string& ref) {
    HeaderRecord r;
    r.Num = num;
    r.MESID = id;
    r.SUB = "Re: " + num;
    r.REF = ref;
    return r;
}

}  // namespace

class ReadingKeysTest : public GroupWindowTest {
protected:
    // Three threads: 1 with its reply 2, 3 with its reply 4, and 5, already read. Every article
    // is cached (no server is needed); article 1 is long enough to page through.
    void SetUp() override {
        GroupWindowTest::SetUp();
        Open("news.example", "fj.test");
        HeaderRecord read = HeaderRow("5", "<e@x>", "E");
        read.READ = "YES";
        AddHeaderRows(m_mdb, {HeaderRow("1", "<a@x>", "A"), Reply("2", "<b@x>", "<a@x>"),
                              HeaderRow("3", "<c@x>", "C"), Reply("4", "<d@x>", "<c@x>"), read});
        for (const char* id : {"a@x", "b@x", "c@x", "d@x", "e@x"}) {
            std::ofstream out(m_folder / (std::string(id) + ".ntx"), std::ios::binary);
            out << "Subject: " << id << "\r\n\r\n";
            const int lines = std::string(id) == "a@x" ? 400 : 3;
            for (int i = 0; i < lines; ++i) out << "line " << i << " of " << id << "\r\n";
        }
    }

    QTreeWidgetItem* GroupItem() {
        return Item(Tree(1000), {"NewsGroup", "news.example", "fj", "test"});
    }
    std::string Current() {
        const std::string label = m_dlg->Headers().Label(m_dlg->Headers().CurrentHandle());
        return label.empty() ? std::string("none") : label.substr(0, label.find(' '));
    }
    // Opens by key and waits for the article to be shown.
    void Key(QWidget* target, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(target, Qt::Key(key), mods);
        WaitFor([&] { return !m_dlg->m_bShowing; });
    }
    CHtmlViewCtl* View() { return m_dlg->findChild<CHtmlViewCtl*>(); }
    int ScrollY() {
        int y = -1;
        bool done = false;
        View()->page()->runJavaScript(QStringLiteral("window.scrollY"),
                                      QWebEngineScript::ApplicationWorld, [&](const QVariant& v) {
                                          y = v.toInt();
                                          done = true;
                                      });
        WaitFor([&] { return done; }, 10000);
        return y;
    }
    QString Status() { return m_dlg->findChild<QLabel*>(QStringLiteral("ctl1032"))->text(); }
};

TEST_F(ReadingKeysTest, NextPreviousAndMarksFromTheHeaderTree) {
    Start();
    EXPECT_EQ(GroupItem()->text(0), QStringLiteral("test (4)"));
    EXPECT_TRUE(IsItemBold(GroupItem()));
    Choose({"NewsGroup", "news.example", "fj", "test"});
    QTreeView* tree = HeaderView();

    // N walks the unread articles in tree order, into the next thread; each is marked read.
    const struct {
        int key;
        const char* opened;
        const char* count;
    } steps[] = {{Qt::Key_N, "1", "test (3)"},
                 {Qt::Key_N, "2", "test (2)"},
                 {Qt::Key_N, "3", "test (1)"},
                 {Qt::Key_P, "3", "test (1)"}};
    for (const auto& s : steps) {
        Key(tree, s.key);
        EXPECT_EQ(Current(), s.opened);
        EXPECT_EQ(GroupItem()->text(0), QString::fromLatin1(s.count)) << s.opened;
    }
    EXPECT_EQ(Status(), QStringLiteral("未読の記事はありません"));  // P: none before 3
    for (const char* num : {"1", "2", "3"}) EXPECT_EQ(Read(m_mdb, num), "YES") << num;
    EXPECT_EQ(Read(m_mdb, "4"), "");

    // M both ways: the row and the images follow.
    Key(tree, Qt::Key_M);
    EXPECT_EQ(Read(m_mdb, "3"), "");
    EXPECT_EQ(tree->currentIndex().data(kNormalImageRole).toInt(), 0);
    EXPECT_EQ(GroupItem()->text(0), QStringLiteral("test (2)"));
    Key(tree, Qt::Key_M);
    EXPECT_EQ(Read(m_mdb, "3"), "YES");
    EXPECT_EQ(tree->currentIndex().data(kNormalImageRole).toInt(), 2);
    Key(tree, Qt::Key_M);  // unread again, for T

    // T marks the thread of 3 (3 and its reply 4), and nothing else.
    Key(tree, Qt::Key_T);
    EXPECT_EQ(Read(m_mdb, "3"), "YES");
    EXPECT_EQ(Read(m_mdb, "4"), "YES");
    EXPECT_EQ(m_dlg->Headers().NormalImage(Header("4 ")), 2);
    EXPECT_EQ(GroupItem()->text(0), QStringLiteral("test (0)"));
    EXPECT_FALSE(IsItemBold(GroupItem()));
    Key(tree, Qt::Key_N);
    EXPECT_EQ(Current(), "3");
    EXPECT_EQ(Status(), QStringLiteral("未読の記事はありません"));

    // Enter opens the selected article again (and so marks it read).
    Key(tree, Qt::Key_M);
    EXPECT_EQ(Read(m_mdb, "3"), "");
    Key(tree, Qt::Key_Return);
    EXPECT_EQ(Read(m_mdb, "3"), "YES");
}

TEST_F(ReadingKeysTest, GroupMarkThreadKeysAndTheContextMenu) {
    Start();
    Choose({"NewsGroup", "news.example", "fj", "test"});
    QTreeView* tree = HeaderView();
    SelectHeader(Header("4 "));
    WaitFor([&] { return !m_dlg->m_bShowing; });

    // - and + collapse and expand the thread.
    const QModelIndex top = m_dlg->Headers().IndexOfHandle(Header("3 "));
    Key(tree, Qt::Key_Minus);
    EXPECT_FALSE(tree->isExpanded(top));
    Key(tree, Qt::Key_Plus);
    EXPECT_TRUE(tree->isExpanded(top));

    // The context menu: mark unread, then the whole group read.
    std::unique_ptr<QMenu> menu(m_dlg->MakeHeaderMenu(Header("4 ")));
    QAction* toggle = menu->findChild<QAction*>(QStringLiteral("menuToggleRead"));
    ASSERT_NE(toggle, nullptr);
    EXPECT_TRUE(toggle->text().startsWith(QStringLiteral("未読にする")));
    for (const char* name : {"menuOpen", "menuReply", "menuThreadRead", "menuGroupRead"})
        EXPECT_NE(menu->findChild<QAction*>(QString::fromLatin1(name)), nullptr) << name;
    toggle->trigger();
    EXPECT_EQ(Read(m_mdb, "4"), "");

    Key(tree, Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
    for (const char* num : {"1", "2", "3", "4", "5"}) EXPECT_EQ(Read(m_mdb, num), "YES") << num;
    for (long long h = m_dlg->Headers().NextOf(0); h; h = m_dlg->Headers().NextOf(h))
        EXPECT_EQ(m_dlg->Headers().NormalImage(h), 2) << m_dlg->Headers().Label(h);
    EXPECT_EQ(GroupItem()->text(0), QStringLiteral("test (0)"));
}

TEST_F(ReadingKeysTest, SpacePagesTheViewThenOpensTheNextUnreadAndTheViewKeepsTheKeys) {
    Start();
    Choose({"NewsGroup", "news.example", "fj", "test"});
    QTreeView* tree = HeaderView();
    Key(tree, Qt::Key_N);
    ASSERT_EQ(Current(), "1");
    ASSERT_TRUE(WaitFor([&] { return !View()->page()->isLoading() && ScrollY() == 0; }));

    // The long article pages down before the next one opens.
    int pages = 0;
    while (Current() == "1" && pages < 100) {
        const int before = ScrollY();
        QTest::keyClick(tree, Qt::Key_Space);
        WaitFor([&] { return Current() != "1" || ScrollY() != before; }, 5000);
        ++pages;
    }
    EXPECT_GT(pages, 1) << "paged before moving on";
    EXPECT_EQ(Current(), "2");
    WaitFor([&] { return !m_dlg->m_bShowing && !View()->page()->isLoading(); });

    // Shift+Space pages back; keys given to the view itself still work.
    QWidget* viewInput = View()->focusProxy();
    ASSERT_NE(viewInput, nullptr);
    Key(viewInput, Qt::Key_N);
    EXPECT_EQ(Current(), "3");
    Key(viewInput, Qt::Key_M);
    EXPECT_EQ(Read(m_mdb, "3"), "");

    // Zoom: Ctrl++ and Ctrl+- on the view, Ctrl+0 back to 100 %.
    QTest::keyClick(viewInput, Qt::Key_Plus, Qt::ControlModifier);
    EXPECT_NEAR(View()->zoomFactor(), 1.1, 0.01);
    QTest::keyClick(tree, Qt::Key_Minus, Qt::ControlModifier);
    QTest::keyClick(tree, Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_NEAR(View()->zoomFactor(), 0.9, 0.01);
    QTest::keyClick(tree, Qt::Key_0, Qt::ControlModifier);
    EXPECT_NEAR(View()->zoomFactor(), 1.0, 0.01);
}

// Shift+Space pages the long article back, and at its top stays on it; Ctrl with the wheel over
// the view zooms it, a notch a step, and the wheel alone does not.
TEST_F(ReadingKeysTest, ShiftSpacePagesBackAndCtrlWheelZooms) {
    Start();
    Choose({"NewsGroup", "news.example", "fj", "test"});
    QTreeView* tree = HeaderView();
    Key(tree, Qt::Key_N);
    ASSERT_EQ(Current(), "1");
    ASSERT_TRUE(WaitFor([&] { return !View()->page()->isLoading() && ScrollY() == 0; }));
    for (int page = 0; page < 2; ++page) {
        const int before = ScrollY();
        QTest::keyClick(tree, Qt::Key_Space);
        ASSERT_TRUE(WaitFor([&] { return ScrollY() > before; }, 10000));
    }
    const int down = ScrollY();
    QTest::keyClick(tree, Qt::Key_Space, Qt::ShiftModifier);
    ASSERT_TRUE(WaitFor([&] { return ScrollY() < down; }, 10000));
    EXPECT_GT(ScrollY(), 0);
    QTest::keyClick(tree, Qt::Key_Space, Qt::ShiftModifier);
    ASSERT_TRUE(WaitFor([&] { return ScrollY() == 0; }, 10000));
    QTest::keyClick(tree, Qt::Key_Space, Qt::ShiftModifier);  // at the top: nothing else moves
    EXPECT_EQ(Current(), "1");
    EXPECT_EQ(Read(m_mdb, "2"), "");

    QWidget* viewInput = View()->focusProxy();
    ASSERT_NE(viewInput, nullptr);
    auto wheel = [&](int notches, Qt::KeyboardModifiers mods) {
        const QPointF at(viewInput->width() / 2.0, viewInput->height() / 2.0);
        QWheelEvent event(at, viewInput->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches),
                          Qt::NoButton, mods, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewInput, &event);
    };
    const struct {
        int notches;
        Qt::KeyboardModifiers mods;
        double zoom;
    } steps[] = {{1, Qt::ControlModifier, 1.1},  {1, Qt::ControlModifier, 1.2},
                 {-1, Qt::ControlModifier, 1.1}, {-1, Qt::NoModifier, 1.1},
                 {-1, Qt::ControlModifier, 1.0}, {-1, Qt::ControlModifier, 0.9}};
    for (const auto& s : steps) {
        wheel(s.notches, s.mods);
        EXPECT_NEAR(View()->zoomFactor(), s.zoom, 0.01) << s.notches << " " << int(s.mods);
    }
}

TEST_F(ReadingKeysTest, TheSearchFieldKeepsItsLetters) {
    Start();
    Choose({"NewsGroup", "news.example", "fj", "test"});
    auto* search = m_dlg->findChild<QLineEdit*>(QStringLiteral("ctl1013"));
    search->setFocus();
    QTest::keyClicks(search, QStringLiteral("nm t"));
    EXPECT_EQ(search->text(), QStringLiteral("nm t"));
    EXPECT_EQ(Current(), "none");
    EXPECT_EQ(Read(m_mdb, "1"), "");
}

TEST_F(AppTest, AGroupWithoutHeaderDatabaseShowsNoCount) {
    WriteIni("[NNTPREG10]\nSelected=1\n[Selection]\n0=news.example,fj.none\n");
    Start();
    QTreeWidgetItem* group = Item(Tree(1000), {"NewsGroup", "news.example", "fj", "none"});
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->text(0), QStringLiteral("none"));
    EXPECT_TRUE(IsItemBold(group));
}

// "更新" against INN fills header.mdb; the group's count follows, and opening an article by key
// (downloaded from INN) takes one off.
TEST_F(GroupWindowTest, TheCountFollowsTheUpdateAndTheOpeningOfAnArticle) {
    if (!test_support::InnIsUp()) GTEST_FAIL() << "no news server on 127.0.0.1:119";
    Open(test_support::kInnHost, test_support::kGroupPlain);
    Start();
    Choose({"NewsGroup", test_support::kInnHost, "kestro", "test", "plain"});
    QTreeWidgetItem* group =
        Item(Tree(1000), {"NewsGroup", test_support::kInnHost, "kestro", "test", "plain"});
    EXPECT_EQ(group->text(0), QStringLiteral("plain"));  // no header database yet
    Button(1006)->click();
    ASSERT_TRUE(WaitFor([&] { return !m_dlg->IsBusy() && TopCount() > 0; }));
    auto unread = [&] {
        long n = 0;
        for (const HeaderRecord& r : store::ReadHeaders(m_mdb))
            n += !r.MESID.empty() && r.READ.empty();
        return n;
    };
    const long before = unread();
    ASSERT_GT(before, 0);
    EXPECT_EQ(group->text(0), QStringLiteral("plain (%1)").arg(before));
    EXPECT_TRUE(IsItemBold(group));

    QTest::keyClick(HeaderView(), Qt::Key_N);
    ASSERT_TRUE(WaitFor([&] { return !m_dlg->m_bShowing && unread() == before - 1; }));
    EXPECT_EQ(group->text(0), QStringLiteral("plain (%1)").arg(before - 1));
}

// A right-click on an article brings up one menu holding the reading commands and the keep mark,
// and nothing before it; choosing the keep mark marks the article and brings up nothing more.
TEST_F(ReadingKeysTest, OneContextMenuHoldsEveryCommand) {
    Start();
    Choose({"NewsGroup", "news.example", "fj", "test"});
    QTreeView* tree = HeaderView();
    auto names = [](QMenu* menu) {
        QStringList list;
        for (QAction* a : menu->actions())
            if (!a->isSeparator()) list << a->objectName();
        return list;
    };
    // A menu that runs its own loop while the request is handled is recorded and closed.
    QStringList before;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            before << names(menu);
            menu->close();
        }
    });
    poll.start();
    emit tree->customContextMenuRequested(tree->visualRect(m_dlg->Headers().IndexOfHandle(Header("3 "))).center());
    poll.stop();
    EXPECT_TRUE(before.isEmpty()) << before.join(u' ').toStdString();
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(names(menu), (QStringList{"menuOpen", "menuReply", "menuParent", "menuSaveArticle",
                                        "menuToggleRead", "menuThreadRead", "menuGroupRead",
                                        "actKeep"}));
    WaitFor([&] { return !m_dlg->m_bShowing; });
    EXPECT_EQ(Current(), "3");

    QAction* keep = menu->actions().constLast();
    EXPECT_FALSE(keep->isChecked());
    menu->setActiveAction(keep);
    QTest::keyClick(menu, Qt::Key_Return);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_TRUE(store::IsKept(m_mdb, "<c@x>"));
}

// With the last article open, "N" goes on from the top of the group to its first unread article;
// in a group read to its end it asks whether to go to the next chosen group that has unread
// articles, and goes there when told to. "未読の記事はありません" stays until the next move.
TEST_F(ReadingKeysTest, NGoesOnFromTheTopThenOffersTheNextGroupWithUnreadArticles) {
    WriteIni("[NNTPREG10]\nSelected=3\n[Selection]\n0=news.example,fj.test\n"
             "1=news.example,fj.none\n2=news.example,fj.other\n");
    const store::GroupFiles other(m_work, "news.example", "fj.other");
    AddHeaderRows(other.HeaderMdb(), {HeaderRow("7", "<o@x>", "O")});
    std::ofstream(other.CacheFile("<o@x>"), std::ios::binary) << "Subject: O\r\n\r\nbody\r\n";
    const store::GroupFiles none(m_work, "news.example", "fj.none");
    HeaderRecord readOne = HeaderRow("1", "<n@x>", "N");
    readOne.READ = "YES";
    AddHeaderRows(none.HeaderMdb(), {readOne});  // nothing unread: passed over
    Start();
    Choose({"NewsGroup", "news.example", "fj", "test"});
    QTreeView* tree = HeaderView();
    SelectHeader(Header("5 "));
    WaitFor([&] { return !m_dlg->m_bShowing; });

    enum class Answer { None, No, Yes };
    const struct {
        const char* what;
        int key;
        Qt::KeyboardModifiers mods;
        Answer answer;
        const char* current;
        const char* group;
        bool saysNone;
    } steps[] = {
        {"N from the last article", Qt::Key_N, Qt::NoModifier, Answer::None, "1", "fj.test", false},
        {"the group read", Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier, Answer::None, "1",
         "fj.test", false},
        {"N declined", Qt::Key_N, Qt::NoModifier, Answer::No, "1", "fj.test", true},
        {"the next move", Qt::Key_Return, Qt::NoModifier, Answer::None, "1", "fj.test", false},
        {"N accepted", Qt::Key_N, Qt::NoModifier, Answer::Yes, "7", "fj.other", false},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        bool asked = false;
        if (s.answer != Answer::None)
            WhenModal<QMessageBox>([&](QMessageBox* box) {
                asked = box->text().contains(QStringLiteral("other"));
                box->button(s.answer == Answer::Yes ? QMessageBox::Yes : QMessageBox::No)->click();
            });
        Key(tree, s.key, s.mods);
        WaitFor([&] { return !m_dlg->IsBusy() && !m_dlg->m_bShowing; });
        EXPECT_EQ(asked, s.answer != Answer::None);
        EXPECT_EQ(Current(), s.current);
        EXPECT_EQ(m_dlg->m_strPath[2], s.group);
        EXPECT_EQ(Status() == QStringLiteral("未読の記事はありません"), s.saysNone)
            << Status().toStdString();
    }
    EXPECT_EQ(Read(other.HeaderMdb(), "7"), "YES");
}
