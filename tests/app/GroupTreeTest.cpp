#include <QListWidget>
#include <fstream>

#include "AppFixture.h"
#include "kestro/widgets/TreeItems.h"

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
    ASSERT_TRUE(WaitFor([&] { return !dlg.IsBusy() && Header("1 ") != nullptr; }));
    Select(Header("1 "));  // cached: shown without a connection
    ASSERT_TRUE(WaitFor([&] { return !dlg.IsBusy(); }));
    const std::vector<bool> open = CommandStates(dlg);
    ASSERT_EQ(open, std::vector<bool>(6, true)) << "an article of the group is shown";

    for (const auto& path : kNotGroups) {
        Select(Item(Tree(1000), path));
        ASSERT_TRUE(WaitFor([&] { return !dlg.IsBusy(); }));
        EXPECT_EQ(CommandStates(dlg), open) << path.back() << ": \"検索\" and \"返信\" stay on";
        EXPECT_EQ(dlg.m_strPath[1], "news.example");
        EXPECT_EQ(dlg.m_strPath[2], "a.b");
        EXPECT_EQ(Tree(1007)->topLevelItemCount(), 0) << "the header tree is emptied";
    }
}

TEST_F(AppTest, OnlyTheHeaderTreeShowsExpandButtonsAtItsRootItems) {
    WriteIni(kSelections);
    Start();
    EXPECT_FALSE(Tree(1000)->rootIsDecorated()) << "the group tree: no lines at root";
    EXPECT_TRUE(Tree(1007)->rootIsDecorated()) << "the header tree: lines at root";
}
