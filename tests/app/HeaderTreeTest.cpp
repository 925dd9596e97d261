#include <QHeaderView>
#include <QListWidget>
#include <QProgressBar>
#include <QTimer>
#include <fstream>

#include "AppFixture.h"
#include "kestro/store/CDbTable.h"
#include "kestro/store/HeaderTreeWalk.h"
#include "kestro/widgets/TreeItems.h"

using kestro::IsItemBold;
using kestro::ItemText;
using kestro::kNormalImageRole;
using kestro::kSelectedImageRole;

namespace {

HeaderRecord Row(const std::string& num, const std::string& id, const std::string& sub,
                 const std::string& ref = {}, const std::string& read = {}) {
    HeaderRecord r;
    r.Num = num;
    r.MESID = id;
    r.SUB = sub;
    r.REF = ref;
    r.READ = read;
    return r;
}

void Touch(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

std::string Read(const std::filesystem::path& mdb, const std::string& num) {
    CDbTable table;
    std::string read;
    if (table.Open(store::kHeaderTable, mdb) && table.FindFirst("Num", num))
        table.GetField("READ", "", read);
    return read;
}

std::pair<int, int> Images(const QTreeWidgetItem* item) {
    return {item->data(0, kNormalImageRole).toInt(), item->data(0, kSelectedImageRole).toInt()};
}

}  // namespace

class HeaderTreeTest : public AppTest {
protected:
    void Prepare(const std::string& group, const std::vector<HeaderRecord>& rows) {
        AddHeaderRows(store::GroupFiles(m_work, "srv", group).HeaderMdb(), rows);
    }
    void Choose(const std::string& group) {
        WriteIni(
            "[NNTPREG10]\nSelected=3\n[Selection]\n0=srv,big.one\n1=srv,big.two\n"
            "2=srv," +
            group + "\n");
    }
    std::filesystem::path Folder(const std::string& group) {
        return store::GroupFiles(m_work, "srv", group).Folder();
    }
};

TEST_F(HeaderTreeTest, ThreadsBoldImagesAndIndexFollowTheHeaderTable) {
    const std::string sjisSubject = "\x93\xfa\x96\x7b\x8c\xea";  // 日本語
    Prepare("t.g",
            {
                Row("1", "<a@x>", "A"),
                Row("2", "<b@x>", "B", "<a@x>"),
                Row("3", "<c@x>", "C", "<b@x>", "YES"),
                Row("4", "<e@x>", "E", "<z@x>"),  // its parent comes later
                Row("5", "<z@x>", "Z"),
                Row("6", "<d@x>", "D", "<q@x> <z@x>"),  // the last reference counts
                Row("7", "<a@x>", "A2"),                // same id as row 0
                Row("8", "<f@x>", "F", "<a@x>"),        // attaches to the first <a@x>
                Row("9", "", "no id"),
                Row("10", "noangle@x", "N", "", "YES"),
                Row("11", "<g@x>", sjisSubject, "<z@x>  <a@x>"),  // leading non-empty pieces only
                Row("12", "<h@x>", "H"),
                Row("13", "<i@x>", "I", "<h@x>"),
            });
    const auto folder = Folder("t.g");
    for (const char* cached : {"a@x", "d@x", "h@x", "i@x"})
        Touch(folder / (std::string(cached) + ".ntx"), "Subject: x\r\n");
    Touch(folder / "b@x.ntx", "");

    WriteIni("[NNTPREG10]\nSelected=1\n[Selection]\n0=srv,t.g\n");
    CKestroDlg& dlg = Start();
    Select(Item(Tree(1000), {"NewsGroup", "srv", "t", "g"}));

    QTreeWidget* tree = Tree(1007);
    ASSERT_EQ(tree->topLevelItemCount(), 6);  // A E Z A2 N H
    QTreeWidgetItem* a = tree->topLevelItem(0);
    QTreeWidgetItem* e = tree->topLevelItem(1);
    QTreeWidgetItem* z = tree->topLevelItem(2);
    QTreeWidgetItem* a2 = tree->topLevelItem(3);
    QTreeWidgetItem* n = tree->topLevelItem(4);
    QTreeWidgetItem* h = tree->topLevelItem(5);
    EXPECT_EQ(ItemText(a), "1 A");
    EXPECT_EQ(ItemText(e), "4 E");
    EXPECT_EQ(ItemText(z), "5 Z");
    EXPECT_EQ(ItemText(a2), "7 A2");
    EXPECT_EQ(ItemText(n), "10 N");
    EXPECT_EQ(ItemText(h), "12 H");

    ASSERT_EQ(a->childCount(), 2);  // B, F
    EXPECT_EQ(ItemText(a->child(0)), "2 B");
    EXPECT_EQ(ItemText(a->child(1)), "8 F");
    ASSERT_EQ(a->child(0)->childCount(), 1);
    EXPECT_EQ(ItemText(a->child(0)->child(0)), "3 C");
    ASSERT_EQ(z->childCount(), 2);  // D, G
    EXPECT_EQ(ItemText(z->child(0)), "6 D");
    EXPECT_EQ(ItemText(z->child(1)), "11 " + sjisSubject);
    EXPECT_EQ(z->child(1)->text(0), QStringLiteral("11 日本語"));
    EXPECT_EQ(a2->childCount(), 0);
    ASSERT_EQ(h->childCount(), 1);

    // Bold: no cache file (the empty one is removed first).
    EXPECT_FALSE(IsItemBold(a));
    EXPECT_TRUE(IsItemBold(a->child(0)));
    EXPECT_FALSE(std::filesystem::exists(folder / "b@x.ntx"));
    EXPECT_TRUE(IsItemBold(a->child(0)->child(0)));
    EXPECT_TRUE(IsItemBold(e));
    EXPECT_TRUE(IsItemBold(z));
    EXPECT_FALSE(IsItemBold(z->child(0)));
    EXPECT_FALSE(IsItemBold(a2)) << "shares the cache file of <a@x>";
    EXPECT_FALSE(IsItemBold(n)) << "an id without brackets has no cache file to miss";
    EXPECT_FALSE(IsItemBold(h));
    EXPECT_FALSE(IsItemBold(h->child(0)));

    // Expansion: parents of uncached replies, the first top-level item, nothing else.
    EXPECT_TRUE(a->isExpanded());
    EXPECT_TRUE(a->child(0)->isExpanded());
    EXPECT_TRUE(z->isExpanded());
    EXPECT_FALSE(h->isExpanded());

    // Images: unread 0/1, read 2/3, an id without brackets 0/0 whatever READ says.
    EXPECT_EQ(Images(a), std::make_pair(0, 1));
    EXPECT_EQ(Images(a->child(0)->child(0)), std::make_pair(2, 3));
    EXPECT_EQ(Images(n), std::make_pair(0, 0));

    // One index line per item, in the order the items were made.
    ASSERT_EQ(dlg.Headers().IndexCount(), 12);
    const int rows[] = {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12};
    for (int i = 0; i < 12; ++i) {
        const std::string line = dlg.Headers().IndexLine(i);
        long row = -1;
        std::string id;
        long long handle = 0;
        ASSERT_TRUE(store::ParseIndexLine(line, &row, &id, &handle)) << line;
        EXPECT_EQ(row, rows[i]) << line;
        EXPECT_EQ(store::FormatIndexLine(row, id, handle), line);
        EXPECT_NE(handle, 0);
        QTreeWidgetItem* item = dlg.Headers().ItemFromHandle(handle);
        ASSERT_NE(item, nullptr) << line;
        EXPECT_EQ(CHeaderPane::HandleOfItem(item), handle);
    }
    EXPECT_EQ(dlg.Headers().IndexLine(0).substr(0, 8), "0 <a@x> ");
    EXPECT_EQ(ItemText(dlg.Headers().ItemFromHandle(std::stoll(
                  dlg.Headers().IndexLine(8).substr(dlg.Headers().IndexLine(8).rfind(',') + 1)))),
              "10 N");

    EXPECT_TRUE(Button(1019)->isEnabled());
    EXPECT_EQ(dlg.findChild<QProgressBar*>(QStringLiteral("ctl1003"))->maximum(), 1);
    EXPECT_EQ(std::filesystem::current_path(), folder);
}

TEST_F(HeaderTreeTest, ChoosingAnotherGroupDuringARebuildNeverMixesTheTwo) {
    std::vector<HeaderRecord> one, two;
    for (int i = 0; i < 1500; ++i)
        one.push_back(Row(std::to_string(i + 1), "<one" + std::to_string(i) + "@x>", "one"));
    for (int i = 0; i < 40; ++i)
        two.push_back(Row(std::to_string(i + 1), "<two" + std::to_string(i) + "@x>", "two",
                          i ? "<two" + std::to_string(i - 1) + "@x>" : ""));
    Prepare("big.one", one);
    Prepare("big.two", two);
    Choose("big.one");
    CKestroDlg& dlg = Start();
    QTreeWidget* groups = Tree(1000);
    QTreeWidgetItem* second = Item(groups, {"NewsGroup", "srv", "big", "two"});
    int clicks = 0;
    QTimer::singleShot(0, [&] {
        ++clicks;
        groups->setCurrentItem(second);  // while big.one is being built
    });
    Select(Item(groups, {"NewsGroup", "srv", "big", "one"}));
    EXPECT_EQ(clicks, 1);
    ASSERT_TRUE(WaitFor([&] { return dlg.m_strPath[2] == "big.two" && !dlg.IsBusy(); }));
    WaitFor([] { return false; }, 200);

    QTreeWidget* tree = Tree(1007);
    ASSERT_EQ(dlg.Headers().IndexCount(), 40);
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    for (int i = 0; i < dlg.Headers().IndexCount(); ++i) {
        long long handle = 0;
        std::string id;
        ASSERT_TRUE(store::ParseIndexLine(dlg.Headers().IndexLine(i), nullptr, &id, &handle));
        EXPECT_EQ(id.substr(0, 4), "<two");
        QTreeWidgetItem* item = dlg.Headers().ItemFromHandle(handle);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->treeWidget(), tree);
        EXPECT_EQ(ItemText(item), std::to_string(i + 1) + " two");
    }
}

TEST_F(HeaderTreeTest, ClosingTheWindowDuringARebuildEndsItAndKeepsTheData) {
    std::vector<HeaderRecord> rows;
    for (int i = 0; i < 1500; ++i)
        rows.push_back(Row(std::to_string(i + 1), "<r" + std::to_string(i) + "@x>", "s"));
    Prepare("big.one", rows);
    Choose("big.one");
    CKestroDlg& dlg = Start();
    QTimer::singleShot(0, &dlg, [&] { dlg.reject(); });  // the close box, mid-build
    Select(Item(Tree(1000), {"NewsGroup", "srv", "big", "one"}));
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_TRUE(dlg.IsClosing());
    EXPECT_LT(Tree(1007)->topLevelItemCount(), 1500);
    EXPECT_EQ(
        CountRecords(store::kHeaderTable, store::GroupFiles(m_work, "srv", "big.one").HeaderMdb()),
        1500);
}

// An article opened while a large tree is being built ends inside the build: it must not enable
// "更新" there. Pressed then, "更新" would clear the tree under the running build (whose items it
// still writes to) and mix the rows of two builds.
TEST_F(HeaderTreeTest, AnArticleOpenedDuringALargeBuildLeavesTheCommandsToTheBuild) {
    constexpr int kRows = 100000;
    const store::GroupFiles files(m_work, "srv", "big.one");
    {
        std::filesystem::create_directories(files.Folder());
        ASSERT_TRUE(store::CreateHeaderTable(files.HeaderMdb()));
        CDbTable table;
        ASSERT_TRUE(table.Open(store::kHeaderTable, files.HeaderMdb()));
        ASSERT_TRUE(table.m_dbAccess.BeginTrans());
        for (int i = 0; i < kRows; ++i) {
            ASSERT_TRUE(table.AddNew());
            const std::string n = std::to_string(i + 1);
            table.SetField("Num", n.c_str());
            table.SetField("MESID", ("<r" + n + "@x>").c_str());
            table.SetField("SUB", "s");
            if (i % 10)
                table.SetField("REF", ("<r" + std::to_string(i - i % 10 + 1) + "@x>").c_str());
            ASSERT_TRUE(table.Update());
        }
        ASSERT_TRUE(table.m_dbAccess.CommitTrans());
    }
    Touch(files.CacheFile("<r1@x>"), "Subject: s\r\n\r\ncached body\r\n");
    Choose("big.one");
    CKestroDlg& dlg = Start();
    QTreeWidget* headers = Tree(1007);

    bool opened = false, updateEnabled = true, stillBuilding = false;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (opened || !dlg.IsBusy() || headers->topLevelItemCount() == 0) return;
        opened = true;
        headers->setCurrentItem(headers->topLevelItem(0));  // the article display, mid-build
        updateEnabled = Button(1006)->isEnabled();
        Button(1006)->click();  // "更新"
        stillBuilding = dlg.IsBusy();
    });
    poll.start();
    Select(Item(Tree(1000), {"NewsGroup", "srv", "big", "one"}));
    ASSERT_TRUE(WaitFor([&] { return opened && !dlg.IsBusy(); }, 600000));
    poll.stop();
    WaitFor([] { return false; }, 200);

    EXPECT_FALSE(updateEnabled);
    EXPECT_TRUE(stillBuilding);
    EXPECT_EQ(Read(files.HeaderMdb(), "1"), "YES") << "the article was shown";
    EXPECT_TRUE(Button(1006)->isEnabled()) << "the build's end enables the commands";
    ASSERT_EQ(dlg.Headers().IndexCount(), kRows);
    EXPECT_EQ(headers->topLevelItemCount(), kRows / 10);
    for (int i = 0; i < dlg.Headers().IndexCount(); i += 997) {
        long long handle = 0;
        std::string id;
        ASSERT_TRUE(store::ParseIndexLine(dlg.Headers().IndexLine(i), nullptr, &id, &handle));
        EXPECT_EQ(id, "<r" + std::to_string(i + 1) + "@x>");
        QTreeWidgetItem* item = dlg.Headers().ItemFromHandle(handle);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->treeWidget(), headers);
        EXPECT_EQ(ItemText(item), std::to_string(i + 1) + " s");
    }
}

// A selected row is highlighted across the tree in a window grown wider, however short its text.
TEST_F(HeaderTreeTest, ASelectedRowSpansTheTreesWidth) {
    Prepare("t.g", {Row("1", "<a@x>", "A"), Row("2", "<b@x>", "B")});
    WriteIni("[NNTPREG10]\nSelected=1\n[Selection]\n0=srv,t.g\n");
    CKestroDlg& dlg = Start();
    dlg.resize(dlg.size() + QSize(300, 100));
    Select(Item(Tree(1000), {"NewsGroup", "srv", "t", "g"}));
    QTreeWidget* tree = Tree(1007);
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    QCoreApplication::processEvents();
    const int shown = tree->viewport()->width();
    EXPECT_GE(tree->header()->sectionSize(0), shown);
    // The row's highlighted rectangle reaches the right edge of the tree.
    EXPECT_GE(tree->visualItemRect(tree->topLevelItem(0)).right(), shown - 1);
}
