/*
 * Checks the header tree that the whole dialog builds when a group is chosen. It covers threading
 * by references, bold for entries without a cache file, expansion, read images, and the index list
 * that ties each table row to its item through a handle. Further tests change group, close the
 * window, or open an article and press "更新" while a large build is still running. They check that
 * the build never mixes two groups' rows and never leaves the commands enabled before it ends. The
 * helpers below write rows and cache files, read READ back from the table, and read an item's
 * roles.
 */
#include <QFont>
#include <QHeaderView>
#include <QListWidget>
#include <QProgressBar>
#include <QTimer>
#include <fstream>

#include "AppFixture.h"
#include "kestro/store/CDbTable.h"
#include "kestro/store/HeaderTreeWalk.h"
#include "kestro/widgets/TreeItems.h"

using kestro::kNormalImageRole;
using kestro::kSelectedImageRole;

namespace {

// Sets only the number, id, subject, references and READ; every other field keeps its default.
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

// Creates or truncates the file; empty bytes leave an empty file, which the first test needs.
void Touch(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

// Gives READ of the first row whose Num matches. It returns an empty string both when the table
// fails to open and when no row matches.
std::string Read(const std::filesystem::path& mdb, const std::string& num) {
    CDbTable table;
    std::string read;
    if (table.Open(store::kHeaderTable, mdb) && table.FindFirst("Num", num))
        table.GetField("READ", "", read);
    return read;
}

std::pair<int, int> Images(const QModelIndex& item) {
    return {item.data(kNormalImageRole).toInt(), item.data(kSelectedImageRole).toInt()};
}

// An entry's label in Shift-JIS, its bold, its children.
std::string ItemText(const QModelIndex& item) {
    // kTextRole holds the label's raw bytes, compared byte for byte; the display role (checked in
    // the first test) gives the decoded text.
    const QByteArray bytes = item.data(kestro::kTextRole).toByteArray();
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}
// An item with no font role yields a default QFont, which is not bold.
bool IsItemBold(const QModelIndex& item) { return item.data(Qt::FontRole).value<QFont>().bold(); }
int Children(const QModelIndex& item) { return item.model()->rowCount(item); }
QModelIndex Child(const QModelIndex& item, int i) { return item.model()->index(i, 0, item); }

}  // namespace

class HeaderTreeTest : public AppTest {
protected:
    // Writes the rows into the header table of the given group under server "srv".
    void Prepare(const std::string& group, const std::vector<HeaderRecord>& rows) {
        AddHeaderRows(store::GroupFiles(m_work, "srv", group).HeaderMdb(), rows);
    }
    // Lists three selections, "big.one", "big.two" and the given group, so one group's build can
    // be interrupted by choosing another.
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
    // A cache file is named by the id without its angle brackets plus ".ntx". "<b@x>" gets an
    // empty one, which the build removes, so "2 B" still counts as uncached.
    for (const char* cached : {"a@x", "d@x", "h@x", "i@x"})
        Touch(folder / (std::string(cached) + ".ntx"), "Subject: x\r\n");
    Touch(folder / "b@x.ntx", "");

    WriteIni("[NNTPREG10]\nSelected=1\n[Selection]\n0=srv,t.g\n");
    CKestroDlg& dlg = Start();
    Select(Item(Tree(1000), {"NewsGroup", "srv", "t", "g"}));

    QTreeView* tree = HeaderView();
    QAbstractItemModel* model = tree->model();
    // The row "9 no id" has an empty id and gets no item. "4 E" stays at the top because its
    // parent "<z@x>" comes later in the table.
    ASSERT_EQ(TopCount(), 6);  // A E Z A2 N H
    const QModelIndex a = model->index(0, 0);
    const QModelIndex e = model->index(1, 0);
    const QModelIndex z = model->index(2, 0);
    const QModelIndex a2 = model->index(3, 0);
    const QModelIndex n = model->index(4, 0);
    const QModelIndex h = model->index(5, 0);
    EXPECT_EQ(ItemText(a), "1 A");
    EXPECT_EQ(ItemText(e), "4 E");
    EXPECT_EQ(ItemText(z), "5 Z");
    EXPECT_EQ(ItemText(a2), "7 A2");
    EXPECT_EQ(ItemText(n), "10 N");
    EXPECT_EQ(ItemText(h), "12 H");

    ASSERT_EQ(Children(a), 2);  // B, F
    EXPECT_EQ(ItemText(Child(a, 0)), "2 B");
    EXPECT_EQ(ItemText(Child(a, 1)), "8 F");
    ASSERT_EQ(Children(Child(a, 0)), 1);
    EXPECT_EQ(ItemText(Child(Child(a, 0), 0)), "3 C");
    ASSERT_EQ(Children(z), 2);  // D, G
    EXPECT_EQ(ItemText(Child(z, 0)), "6 D");
    EXPECT_EQ(ItemText(Child(z, 1)), "11 " + sjisSubject);
    EXPECT_EQ(Child(z, 1).data().toString(), QStringLiteral("11 日本語"));
    EXPECT_EQ(Children(a2), 0);
    ASSERT_EQ(Children(h), 1);

    // Bold: no cache file (the empty one is removed first).
    EXPECT_FALSE(IsItemBold(a));
    EXPECT_TRUE(IsItemBold(Child(a, 0)));
    EXPECT_FALSE(std::filesystem::exists(folder / "b@x.ntx"));
    EXPECT_TRUE(IsItemBold(Child(Child(a, 0), 0)));
    EXPECT_TRUE(IsItemBold(e));
    EXPECT_TRUE(IsItemBold(z));
    EXPECT_FALSE(IsItemBold(Child(z, 0)));
    EXPECT_FALSE(IsItemBold(a2)) << "shares the cache file of <a@x>";
    EXPECT_FALSE(IsItemBold(n)) << "an id without brackets has no cache file to miss";
    EXPECT_FALSE(IsItemBold(h));
    EXPECT_FALSE(IsItemBold(Child(h, 0)));

    // Expansion: parents of uncached replies, the first top-level item, nothing else.
    EXPECT_TRUE(tree->isExpanded(a));
    EXPECT_TRUE(tree->isExpanded(Child(a, 0)));
    EXPECT_TRUE(tree->isExpanded(z));
    EXPECT_FALSE(tree->isExpanded(h));

    // Images: unread 0/1, read 2/3, an id without brackets 0/0 whatever READ says.
    EXPECT_EQ(Images(a), std::make_pair(0, 1));
    EXPECT_EQ(Images(Child(Child(a, 0), 0)), std::make_pair(2, 3));
    EXPECT_EQ(Images(n), std::make_pair(0, 0));

    // One index line per item, in the order the items were made.
    ASSERT_EQ(dlg.Headers().IndexCount(), 12);
    // Table rows are counted from zero, and row 8 ("9 no id") is skipped because it has neither an
    // item nor an index line.
    const int rows[] = {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12};
    for (int i = 0; i < 12; ++i) {
        const std::string line = dlg.Headers().IndexLine(i);
        long row = -1;
        std::string id;
        long long handle = 0;
        ASSERT_TRUE(store::ParseIndexLine(line, &row, &id, &handle)) << line;
        EXPECT_EQ(row, rows[i]) << line;
        // Formatting the parsed fields gives back the same line, so the index format round-trips.
        EXPECT_EQ(store::FormatIndexLine(row, id, handle), line);
        EXPECT_NE(handle, 0);
        const QModelIndex item = dlg.Headers().IndexOfHandle(handle);
        ASSERT_TRUE(item.isValid()) << line;
        EXPECT_EQ(item.data(kestro::kHandleRole).toLongLong(), handle);
    }
    EXPECT_EQ(dlg.Headers().IndexLine(0).substr(0, 8), "0 <a@x> ");
    EXPECT_EQ(ItemText(dlg.Headers().IndexOfHandle(std::stoll(
                  dlg.Headers().IndexLine(8).substr(dlg.Headers().IndexLine(8).rfind(',') + 1)))),
              "10 N");

    EXPECT_TRUE(Button(1019)->isEnabled());
    EXPECT_EQ(dlg.findChild<QProgressBar*>(QStringLiteral("ctl1003"))->maximum(), 1);
    // When the build ends, the current directory has moved to the group's folder.
    EXPECT_EQ(std::filesystem::current_path(), folder);
}

// "big.one" has 1500 unrelated rows. Each of "big.two"'s 40 rows refers to the one before, so it
// forms one thread and gives one top-level item. The timer fires as soon as events run inside
// Select, while "big.one" is still being built.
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
    // The predicate never holds, so this only lets events run for a further while, letting any
    // work left from the abandoned build land before the checks.
    WaitFor([] { return false; }, 200);

    QTreeView* tree = HeaderView();
    ASSERT_EQ(dlg.Headers().IndexCount(), 40);
    ASSERT_EQ(TopCount(), 1);
    for (int i = 0; i < dlg.Headers().IndexCount(); ++i) {
        long long handle = 0;
        std::string id;
        ASSERT_TRUE(store::ParseIndexLine(dlg.Headers().IndexLine(i), nullptr, &id, &handle));
        EXPECT_EQ(id.substr(0, 4), "<two");
        const QModelIndex item = dlg.Headers().IndexOfHandle(handle);
        ASSERT_TRUE(item.isValid());
        // Every item must belong to the model now shown, not to one left over from the first
        // build.
        EXPECT_EQ(item.model(), tree->model());
        EXPECT_EQ(ItemText(item), std::to_string(i + 1) + " two");
    }
}

TEST_F(HeaderTreeTest, ClosingTheWindowDuringARebuildEndsItAndKeepsTheData) {
    // More rows than the first batch shown before the window pumps.
    constexpr int kRows = 5000;
    std::vector<HeaderRecord> rows;
    for (int i = 0; i < kRows; ++i)
        rows.push_back(Row(std::to_string(i + 1), "<r" + std::to_string(i) + "@x>", "s"));
    Prepare("big.one", rows);
    Choose("big.one");
    CKestroDlg& dlg = Start();
    QTimer::singleShot(0, &dlg, [&] { dlg.reject(); });  // the close box, mid-build
    Select(Item(Tree(1000), {"NewsGroup", "srv", "big", "one"}));
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_TRUE(dlg.IsClosing());
    // The build stopped early, so fewer items exist than rows, while the table keeps all 5000
    // rows.
    EXPECT_LT(TopCount(), kRows);
    EXPECT_EQ(
        CountRecords(store::kHeaderTable, store::GroupFiles(m_work, "srv", "big.one").HeaderMdb()),
        kRows);
}

// An article opened while a large tree is being built ends inside the build: it must not enable
// "更新" there. Pressed then, "更新" would clear the tree under the running build (whose items it
// still writes to) and mix the rows of two builds.
TEST_F(HeaderTreeTest, AnArticleOpenedDuringALargeBuildLeavesTheCommandsToTheBuild) {
    // All 100000 rows are written in one transaction. A row with i % 10 == 0 stands alone, and
    // each other row refers to the first row of its ten: i = 23 gives 23 - 3 + 1 = 21, "<r21@x>".
    // That gives kRows / 10 top-level items.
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
    // Only "<r1@x>" is cached, so opening the first item shows its body and sets its READ to
    // "YES".
    Touch(files.CacheFile("<r1@x>"), "Subject: s\r\n\r\ncached body\r\n");
    Choose("big.one");
    CKestroDlg& dlg = Start();
    QTreeView* headers = HeaderView();

    bool opened = false, updateEnabled = true, stillBuilding = false;
    QTimer poll;
    poll.setInterval(5);
    // Acts once, after the build has shown its first items. It opens the first article, records
    // whether "更新" is enabled, presses it, and records whether the build is still running.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (opened || !dlg.IsBusy() || TopCount() == 0) return;
        opened = true;
        headers->setCurrentIndex(headers->model()->index(0, 0));  // the article display, mid-build
        updateEnabled = Button(1006)->isEnabled();
        Button(1006)->click();  // "更新"
        stillBuilding = dlg.IsBusy();
    });
    poll.start();
    Select(Item(Tree(1000), {"NewsGroup", "srv", "big", "one"}));
    // The long wait allows for building 100000 rows.
    ASSERT_TRUE(WaitFor([&] { return opened && !dlg.IsBusy(); }, 600000));
    poll.stop();
    WaitFor([] { return false; }, 200);

    EXPECT_FALSE(updateEnabled);
    EXPECT_TRUE(stillBuilding);
    EXPECT_EQ(Read(files.HeaderMdb(), "1"), "YES") << "the article was shown";
    EXPECT_TRUE(Button(1006)->isEnabled()) << "the build's end enables the commands";
    ASSERT_EQ(dlg.Headers().IndexCount(), kRows);
    EXPECT_EQ(TopCount(), kRows / 10);
    // Samples every 997th line; line i holds the id of table row i + 1.
    for (int i = 0; i < dlg.Headers().IndexCount(); i += 997) {
        long long handle = 0;
        std::string id;
        ASSERT_TRUE(store::ParseIndexLine(dlg.Headers().IndexLine(i), nullptr, &id, &handle));
        EXPECT_EQ(id, "<r" + std::to_string(i + 1) + "@x>");
        const QModelIndex item = dlg.Headers().IndexOfHandle(handle);
        ASSERT_TRUE(item.isValid());
        EXPECT_EQ(item.model(), headers->model());
        EXPECT_EQ(ItemText(item), std::to_string(i + 1) + " s");
    }
}

// A selected row is highlighted across the tree in a window grown wider, however short its text.
TEST_F(HeaderTreeTest, ASelectedRowSpansTheTreesWidth) {
    Prepare("t.g", {Row("1", "<a@x>", "A"), Row("2", "<b@x>", "B")});
    WriteIni("[NNTPREG10]\nSelected=1\n[Selection]\n0=srv,t.g\n");
    CKestroDlg& dlg = Start();
    // The window grows before the group is chosen, so the tree is wider than its columns need.
    dlg.resize(dlg.size() + QSize(300, 100));
    Select(Item(Tree(1000), {"NewsGroup", "srv", "t", "g"}));
    QTreeView* tree = HeaderView();
    ASSERT_EQ(TopCount(), 2);
    QCoreApplication::processEvents();
    const int shown = tree->viewport()->width();
    // The row's highlighted rectangle (its last column) reaches the right edge of the tree.
    const QAbstractItemModel* model = tree->model();
    // right() is inclusive (x + width - 1), so reaching the viewport's edge means a value of at
    // least shown - 1.
    EXPECT_GE(tree->visualRect(model->index(0, model->columnCount() - 1)).right(), shown - 1);
}
