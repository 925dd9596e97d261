#include <QLabel>
#include <QListWidget>
#include <fstream>
#include <future>
#include <thread>

#include "AppFixture.h"
#include "kestro/app/CServerDlg.h"
#include "kestro/store/Expiry.h"
#include "kestro/store/Registration.h"
#include "kestro/widgets/QtText.h"
#include "kestro/widgets/TreeItems.h"
#include "tests/store/RawQuery.h"

using kestro::IsItemBold;

namespace {

const char* kSelections =
    "[NNTPREG10]\n"
    "Selected=7\n"
    "[selection]\n"
    "0=news.example,a.b.c\n"
    "1=news.example,a.b.d\n"
    "2=news.example,x..y\n"
    "3=other.example,\n"
    "4=no comma here\n"
    "5=news.example,a.b.c\n"
    "6=second.example,solo\n"
    "7=beyond.selected,count\n";

}  // namespace

TEST_F(AppTest, GroupTreeSplitsDottedNamesAndSharesPrefixes) {
    WriteIni(kSelections);
    Start();
    QTreeWidget* groups = Tree(1000);
    ASSERT_EQ(groups->topLevelItemCount(), 1);
    QTreeWidgetItem* root = groups->topLevelItem(0);
    ASSERT_EQ(root->childCount(), 3);
    EXPECT_EQ(root->child(0)->text(0), QStringLiteral("news.example"));
    EXPECT_EQ(root->child(1)->text(0), QStringLiteral("other.example"));
    EXPECT_EQ(root->child(2)->text(0), QStringLiteral("second.example"));

    QTreeWidgetItem* news = root->child(0);
    ASSERT_EQ(news->childCount(), 2);  // a and x..y
    QTreeWidgetItem* b = Item(groups, {"NewsGroup", "news.example", "a", "b"});
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->childCount(), 2);
    EXPECT_TRUE(IsItemBold(b->child(0)));
    EXPECT_TRUE(IsItemBold(b->child(1)));
    EXPECT_FALSE(IsItemBold(b));
    EXPECT_FALSE(IsItemBold(b->parent()));
    // A name with an empty component is one item, whole: split, it would be another group's.
    QTreeWidgetItem* xy = Item(groups, {"NewsGroup", "news.example", "x..y"});
    ASSERT_NE(xy, nullptr);
    EXPECT_EQ(xy->childCount(), 0);
    EXPECT_TRUE(IsItemBold(xy));
    EXPECT_TRUE(IsItemBold(root->child(1))) << "an empty group makes the server bold";
    EXPECT_EQ(root->child(1)->childCount(), 0);
    EXPECT_TRUE(root->isExpanded());
    EXPECT_TRUE(b->isExpanded());
}

TEST_F(AppTest, ChoosingAGroupMakesItCurrentAndCreatesItsFolders) {
    WriteIni(kSelections);
    CKestroDlg& dlg = Start();
    QTreeWidget* groups = Tree(1000);
    Select(Item(groups, {"NewsGroup", "news.example", "a", "b", "d"}));
    EXPECT_EQ(dlg.m_strPath[0], "NewsGroup");
    EXPECT_EQ(dlg.m_strPath[1], "news.example");
    EXPECT_EQ(dlg.m_strPath[2], "a.b.d");
    for (std::size_t i = 3; i < dlg.m_strPath.size(); ++i) EXPECT_EQ(dlg.m_strPath[i], "");
    EXPECT_TRUE(std::filesystem::is_directory(m_work / "news.example" / "a.b.d"));
    EXPECT_EQ(std::filesystem::current_path(), m_work / "news.example" / "a.b.d");
    // No header database: update, synchronise and post, but no search or reply.
    for (int id : {1006, 1012, 1010, 1}) EXPECT_TRUE(Button(id)->isEnabled()) << id;
    for (int id : {1011, 1019}) EXPECT_FALSE(Button(id)->isEnabled()) << id;

    // A non-group item keeps the current group and the buttons.
    Select(Item(groups, {"NewsGroup", "news.example", "a"}));
    EXPECT_EQ(dlg.m_strPath[2], "a.b.d");
    EXPECT_TRUE(Button(1006)->isEnabled());
    Select(groups->topLevelItem(0));
    EXPECT_EQ(dlg.m_strPath[1], "news.example");

    // The bold server of an empty group: no group, the command buttons off.
    Select(Item(groups, {"NewsGroup", "other.example"}));
    EXPECT_EQ(dlg.m_strPath[1], "other.example");
    EXPECT_EQ(dlg.m_strPath[2], "");
    for (int id : {1006, 1012, 1010, 1011, 1019}) EXPECT_FALSE(Button(id)->isEnabled()) << id;
    EXPECT_TRUE(Button(1)->isEnabled()) << "the rebuild ends by enabling from the state";
    EXPECT_FALSE(std::filesystem::exists(m_work / "other.example"));
}

TEST_F(AppTest, HostileGroupAndServerNamesNeverLeaveTheWorkingFolder) {
    WriteIni(
        "[NNTPREG10]\nSelected=3\n[Selection]\n"
        "0=../up,../../x\n"
        "1=/tmp,a/../../b\n"
        "2=..,..\n");
    CKestroDlg& dlg = Start();
    QTreeWidget* groups = Tree(1000);
    QTreeWidgetItem* root = groups->topLevelItem(0);
    std::vector<QTreeWidgetItem*> leaves;
    std::function<void(QTreeWidgetItem*)> collect = [&](QTreeWidgetItem* item) {
        if (IsItemBold(item)) leaves.push_back(item);
        for (int i = 0; i < item->childCount(); ++i) collect(item->child(i));
    };
    collect(root);
    ASSERT_EQ(leaves.size(), 3u);
    // Each is chosen by the name the server gave it, and its files are in its own folder.
    const std::vector<std::pair<std::string, std::string>> names = {
        {"../up", "../../x"}, {"/tmp", "a/../../b"}, {"..", ".."}};
    for (std::size_t i = 0; i < leaves.size(); ++i) {
        Select(leaves[i]);
        EXPECT_EQ(dlg.m_strPath[1], names[i].first);
        EXPECT_EQ(dlg.m_strPath[2], names[i].second);
        EXPECT_TRUE(std::filesystem::is_directory(
            store::GroupFiles(m_work, names[i].first, names[i].second).Folder()));
        Select(root);
    }
    EXPECT_EQ(FilesIn(m_base), std::vector<std::string>{"work"});
    // Everything made is one server folder level and one group folder level.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_work)) {
        if (entry.path() == m_work / "kestro.ini") continue;
        const auto rel = std::filesystem::relative(entry.path(), m_work);
        EXPECT_LE(std::distance(rel.begin(), rel.end()), 2) << rel;
        for (const auto& part : rel) EXPECT_TRUE(part != ".." && part != ".") << rel;
        EXPECT_TRUE(entry.is_directory()) << rel;
    }
    EXPECT_EQ(FilesIn(m_work).size(), 4u) << "three server folders beside kestro.ini";
    EXPECT_EQ(dlg.m_strPath[1], "..");
}

namespace {

// The enabled state of "更新", "同期", "投稿", "返信", "検索" and "終了", in that order.
std::vector<bool> CommandStates(CKestroDlg& dlg) {
    std::vector<bool> states;
    for (int id : {1006, 1012, 1010, 1011, 1019, 1})
        states.push_back(dlg.findChild<QPushButton*>(QStringLiteral("ctl%1").arg(id))->isEnabled());
    return states;
}

// The items of the group tree that are not groups: the root, a server, a name component.
const std::vector<std::vector<std::string>> kNotGroups = {
    {"NewsGroup"}, {"NewsGroup", "news.example"}, {"NewsGroup", "news.example", "a"}};

}  // namespace

TEST_F(AppTest, ClickingWhatIsNotAGroupRightAfterStartupKeepsTheButtonsOff) {
    WriteIni(kSelections);
    CKestroDlg& dlg = Start();
    const std::vector<bool> atStart = CommandStates(dlg);
    EXPECT_EQ(atStart, std::vector<bool>(6, false));
    for (const auto& path : kNotGroups) {
        Select(Item(Tree(1000), path));
        ASSERT_TRUE(WaitFor([&] { return !dlg.IsBusy(); }));
        EXPECT_EQ(CommandStates(dlg), atStart) << path.back() << ": \"終了\" stays off too";
        EXPECT_EQ(dlg.m_strPath[2], "");
    }
}

TEST_F(GroupWindowTest, ClickingWhatIsNotAGroupKeepsTheButtonsOfTheOpenGroup) {
    Open("news.example", "a.b");
    AddHeaderRows(m_mdb, {HeaderRow("1", "<one@x>", "first"), HeaderRow("2", "<two@x>", "next")});
    std::ofstream(m_files.CacheFile("<one@x>"), std::ios::binary)
        << "Subject: first\r\n\r\ncached body\r\n";
    CKestroDlg& dlg = Start();
    Choose({"NewsGroup", "news.example", "a", "b"});
    ASSERT_TRUE(WaitFor([&] { return !dlg.IsBusy() && Header("1 ") != 0; }));
    SelectHeader(Header("1 "));  // cached: shown without a connection
    ASSERT_TRUE(WaitFor([&] { return !dlg.IsBusy(); }));
    const std::vector<bool> open = CommandStates(dlg);
    ASSERT_EQ(open, std::vector<bool>(6, true)) << "an article of the group is shown";

    for (const auto& path : kNotGroups) {
        Select(Item(Tree(1000), path));
        ASSERT_TRUE(WaitFor([&] { return !dlg.IsBusy(); }));
        EXPECT_EQ(CommandStates(dlg), open) << path.back() << ": \"検索\" and \"返信\" stay on";
        EXPECT_EQ(dlg.m_strPath[1], "news.example");
        EXPECT_EQ(dlg.m_strPath[2], "a.b");
        EXPECT_EQ(TopCount(), 0) << "the header tree is emptied";
    }
}

TEST_F(AppTest, OnlyTheHeaderTreeShowsExpandButtonsAtItsRootItems) {
    WriteIni(kSelections);
    Start();
    EXPECT_FALSE(Tree(1000)->rootIsDecorated()) << "the group tree: no lines at root";
    EXPECT_TRUE(HeaderView()->rootIsDecorated()) << "the header tree: lines at root";
}

// "登録" while the group's first "更新" holds its write transaction open (the update paused in the
// middle, here a writer of the test's own): the group tree is rebuilt with the group's count at
// once, from what is committed, without waiting for the writer. The writer lets go of its lock
// once the registration has closed, or after two seconds: a count that waited for the lock would
// find it free then and keep its table, which it must not do while a writer is at work.
TEST_F(GroupWindowTest, RegistrationDuringAnUpdateDoesNotWaitForTheUpdate) {
    Open("news.example", "fj.test");
    ASSERT_TRUE(store::SaveRegistration(m_work / "kestro.ini", m_work / "kestro.mdb",
                                        {{"news.example", {"fj.test"}}},
                                        {{"news.example", "fj.test"}}));
    Start();
    AddHeaderRows(m_mdb, {HeaderRow("1", "<1@x>", "one"), HeaderRow("2", "<2@x>", "two")});

    std::promise<void> saved, locked;
    std::thread writer([&, done = saved.get_future()] {
        sqlite3* db = nullptr;
        if (sqlite3_open(m_mdb.c_str(), &db) == SQLITE_OK)
            sqlite3_exec(db,
                         "BEGIN IMMEDIATE; INSERT INTO Header (Num, MESID) VALUES ('3', '<3@x>')",
                         nullptr, nullptr, nullptr);
        locked.set_value();
        done.wait_for(std::chrono::seconds(2));
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    });
    locked.get_future().wait();
    WhenModal<CServerDlg>([](CServerDlg* reg) { reg->m_btnRegister->click(); },
                          [](CServerDlg* reg) { return reg->IsReady(); });
    Button(1002)->click();
    const QTreeWidgetItem* group = Item(Tree(1000), {"NewsGroup", "news.example", "fj", "test"});
    const QString shown = group ? group->text(0) : QString();
    const std::string kept =
        RawQuery(m_mdb, "SELECT count(*) FROM sqlite_schema WHERE name = '@Unread'");
    saved.set_value();
    writer.join();
    EXPECT_EQ(shown, QStringLiteral("test (2)"));
    EXPECT_EQ(kept, "0");
}

// What an expiry killed half-way left (its journal naming cache files whose rows went) is finished
// when the group is opened: the orphans go, and the status line counts them.
TEST_F(GroupWindowTest, OpeningAGroupFinishesAnExpiryThatWasKilled) {
    Open("news.example", "fj.test");
    AddHeaderRows(m_mdb, {HeaderRow("1", "<kept@x>", "kept")});
    for (const char* name : {"kept@x.ntx", "gone1@x.ntx", "gone2@x.ntx"})
        std::ofstream(m_folder / name, std::ios::binary) << "Subject: s\r\n\r\nbody\r\n";
    std::ofstream(m_folder / "expire.jnl", std::ios::binary)
        << "gone1@x.ntx\r\ngone2@x.ntx\r\nkept@x.ntx\r\n";
    Start();
    Choose({"NewsGroup", "news.example", "fj", "test"});
    EXPECT_FALSE(std::filesystem::exists(m_folder / "expire.jnl"));
    EXPECT_FALSE(std::filesystem::exists(m_folder / "gone1@x.ntx"));
    EXPECT_FALSE(std::filesystem::exists(m_folder / "gone2@x.ntx"));
    EXPECT_TRUE(std::filesystem::exists(m_folder / "kept@x.ntx"));  // its row stayed
    store::ExpiryResult removed;
    removed.nCacheFilesRemoved = 2;
    removed.nBytesFreed = 40;
    EXPECT_EQ(m_dlg->findChild<QLabel*>("ctl1032")->text(),
              kestro::FromSjis(store::DescribeExpiry(removed)));
    EXPECT_NE(Header("1 "), 0);
}
