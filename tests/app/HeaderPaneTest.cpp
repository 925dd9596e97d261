// The header pane on its own: a tree view and an index list filled from a group's header table,
// without the main window.
#include <sqlite3.h>

#include <QDateTime>
#include <QListView>
#include <QTimeZone>
#include <QTreeView>
#include <fstream>

#include "AppFixture.h"
#include "kestro/app/HeaderModel.h"
#include "kestro/app/HeaderPane.h"
#include "kestro/store/HeaderThreads.h"
#include "kestro/store/HeaderTreeWalk.h"
#include "kestro/widgets/TreeItems.h"

namespace {

// Each test gets a pane over its own tree and list views and a header table of three rows. "<b@x>"
// replies to "<a@x>" through REF and "<c@x>" stands alone. Only "<a@x>" has a cache file. The
// dates put "<c@x>" first (the 15th), then "<a@x>" (the 16th), then its reply (the 17th).
class HeaderPaneTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        m_files = store::GroupFiles(m_work, "srv", "grp");
        HeaderRecord a = HeaderRow("1", "<a@x>", "first");
        a.FROM = "Alice Example <alice@example.com>";
        a.DATE = "Wed, 16 Dec 2026 08:00:00 +0000";
        HeaderRecord b = HeaderRow("2", "<b@x>", "reply");
        b.REF = "<a@x>";
        b.FROM = "bob@example.com";
        b.DATE = "Thu, 17 Dec 2026 08:00:00 +0000";
        HeaderRecord c = HeaderRow("3", "<c@x>", "other");
        c.DATE = "Tue, 15 Dec 2026 08:00:00 +0000";
        AddHeaderRows(m_files.HeaderMdb(), {a, b, c});
        // The only cache file, so "1 first" is drawn plain and the reply "2 reply" is drawn bold.
        std::ofstream(m_files.CacheFile("<a@x>"), std::ios::binary) << "Subject: first\r\n";
    }
    // Reads the handle field of the i-th index line and leaves the row and the id unasked; the
    // parser's result is ignored and the handle starts at 0.
    long long HandleOfLine(int i) const {
        long long handle = 0;
        store::ParseIndexLine(m_pane.IndexLine(i), nullptr, nullptr, &handle);
        return handle;
    }
    // The labels of the top level as shown.
    QStringList Top() const {
        QStringList labels;
        for (int i = 0; i < m_tree.model()->rowCount(); ++i)
            labels << m_tree.model()->index(i, 0).data().toString();
        return labels;
    }

    store::GroupFiles m_files;
    QTreeView m_tree;
    QListView m_index;
    // Declared after m_tree and m_index, so both views are built before the pane's constructor
    // receives their addresses, because members are initialised in the order they are declared.
    CHeaderPane m_pane{&m_tree, &m_index};
};

}  // namespace

TEST_F(HeaderPaneTest, LoadsTheTreeAndOneIndexLinePerEntryTiedByHandles) {
    m_pane.Load(m_files, false);
    ASSERT_EQ(m_pane.IndexCount(), 3);
    EXPECT_EQ(m_tree.model()->rowCount(), 2) << "the reply sits under its article";
    EXPECT_EQ(m_pane.IndexLine(1).substr(0, 8), "1 <b@x> ");
    for (int i = 0; i < 3; ++i) {
        const QModelIndex item = m_pane.IndexOfHandle(HandleOfLine(i));
        ASSERT_TRUE(item.isValid()) << i;
        EXPECT_EQ(m_pane.HandleOf(item), HandleOfLine(i));
    }
    const long long reply = HandleOfLine(1);
    EXPECT_EQ(m_pane.Label(reply), "2 reply");
    EXPECT_EQ(m_pane.ParentOf(reply), HandleOfLine(0));
    EXPECT_FALSE(m_pane.IsBold(HandleOfLine(0))) << "cached";
    EXPECT_TRUE(m_pane.IsBold(reply)) << "not cached";
    EXPECT_FALSE(m_pane.IndexOfHandle(0).isValid());
    EXPECT_EQ(m_pane.NextOf(0), HandleOfLine(0));
    EXPECT_EQ(m_pane.NextOf(HandleOfLine(0)), reply);
    EXPECT_EQ(m_pane.PreviousOf(0), HandleOfLine(2));
}

// After the label: the sender's name (its address when it has none), the date in local time.
TEST_F(HeaderPaneTest, ColumnsGiveTheSenderAndTheLocalDate) {
    m_pane.Load(m_files, false);
    QAbstractItemModel* model = m_tree.model();
    ASSERT_EQ(model->columnCount(), 3) << "no lines or size stored";
    const QModelIndex a = model->index(0, 0);
    const QModelIndex b = model->index(0, 0, a);
    const QModelIndex c = model->index(1, 0);
    EXPECT_EQ(a.siblingAtColumn(1).data().toString(), QStringLiteral("Alice Example"));
    EXPECT_EQ(b.siblingAtColumn(1).data().toString(), QStringLiteral("bob@example.com"));
    // "<c@x>" has no FROM set, so its sender column is empty.
    EXPECT_EQ(c.siblingAtColumn(1).data().toString(), QString());
    // The expected text is derived through local time, so the check holds in any time zone: 08:00
    // UTC on 2026/12/16 reads "2026/12/16 17:00" at UTC+9.
    const QString local = QDateTime(QDate(2026, 12, 16), QTime(8, 0), Qt::UTC)
                              .toLocalTime()
                              .toString(QStringLiteral("yyyy/MM/dd HH:mm"));
    EXPECT_EQ(a.siblingAtColumn(2).data().toString(), local);
    EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("差出人"));
}

// A sort by a column keeps each thread together and orders threads by their newest article; the
// label column gives the table's order back; the current entry stays.
TEST_F(HeaderPaneTest, SortingKeepsThreadsTogether) {
    m_pane.Load(m_files, false);
    ASSERT_TRUE(m_pane.SelectHandle(HandleOfLine(2)));
    const struct {
        int column;
        Qt::SortOrder order;
        QStringList top;
    } cases[] = {
        {2, Qt::AscendingOrder, {"3 other", "1 first"}},  // thread of 1 is newest (its reply)
        {2, Qt::DescendingOrder, {"1 first", "3 other"}},
        {1, Qt::AscendingOrder, {"3 other", "1 first"}},  // "" before "Alice"
        {0, Qt::AscendingOrder, {"1 first", "3 other"}},
        {0, Qt::DescendingOrder, {"3 other", "1 first"}},
    };
    // In each case the current entry stays "3 other", and "1 first" keeps its one child wherever
    // the sort puts it. For the ascending date sort, the thread of 1 counts as the 17th (its
    // reply), which is later than the 15th, so "3 other" comes first.
    for (const auto& c : cases) {
        m_tree.model()->sort(c.column, c.order);
        EXPECT_EQ(Top(), c.top) << c.column << " " << int(c.order);
        EXPECT_EQ(m_pane.Label(m_pane.CurrentHandle()), "3 other");
        EXPECT_EQ(m_tree.model()->rowCount(m_tree.model()->index(c.top.indexOf("1 first"), 0)), 1);
    }
}

TEST_F(HeaderPaneTest, SelectsByHandleAndFindsTheIndexLineOfAnEntry) {
    m_pane.Load(m_files, false);
    // No entry has this handle, so nothing is selected and the current handle stays 0.
    EXPECT_FALSE(m_pane.SelectHandle(987654));
    EXPECT_EQ(m_pane.CurrentHandle(), 0);
    ASSERT_TRUE(m_pane.SelectHandle(HandleOfLine(2)));
    EXPECT_EQ(m_pane.Label(m_pane.CurrentHandle()), "3 other");
    m_pane.SelectIndexLineOf(m_pane.CurrentHandle());
    EXPECT_EQ(m_pane.CurrentIndexLine(), 2);
    m_pane.ClearSelection();
    EXPECT_EQ(m_pane.CurrentHandle(), 0);

    // Marking the reply as cached takes away its bold and switches its images to 2 and 3.
    m_pane.ShowCached(HandleOfLine(1));
    EXPECT_FALSE(m_pane.IsBold(HandleOfLine(1)));
    EXPECT_EQ(m_pane.NormalImage(HandleOfLine(1)), 2);
    EXPECT_EQ(m_pane.SelectedImage(HandleOfLine(1)), 3);
}

// Rows stored after the load join the tree without a new load: the handles and the current
// entry stay; rows changed otherwise (one gone) need a load.
TEST_F(HeaderPaneTest, RefreshAddsTheNewRowsAndKeepsTheRest) {
    m_pane.Load(m_files, false);
    const long long first = HandleOfLine(0);
    ASSERT_TRUE(m_pane.SelectHandle(first));
    HeaderRecord d = HeaderRow("4", "<d@x>", "late reply");
    d.REF = "<b@x>";
    AddHeaderRows(m_files.HeaderMdb(), {d, HeaderRow("5", "<e@x>", "new")});

    ASSERT_TRUE(m_pane.Refresh(m_files, false));
    EXPECT_EQ(m_pane.IndexCount(), 5);
    EXPECT_EQ(m_pane.CurrentHandle(), first);
    EXPECT_EQ(Top(), (QStringList{"1 first", "3 other", "5 new"}));
    EXPECT_EQ(m_pane.ParentOf(HandleOfLine(3)), HandleOfLine(1));
    EXPECT_TRUE(m_tree.isExpanded(m_pane.IndexOfHandle(HandleOfLine(1)))) << "uncached reply";

    // Deletes the table's first row behind the pane's back, so the table no longer extends what
    // was loaded, and Refresh answers false.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(m_files.HeaderMdb().c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "DELETE FROM Header WHERE rowid = (SELECT min(rowid) FROM Header)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    EXPECT_FALSE(m_pane.Refresh(m_files, false));
}

// ClearTree drops the items, so handles stop resolving, and Clear then empties the index list. A
// later Load refills both.
TEST_F(HeaderPaneTest, ClearsWhole) {
    m_pane.Load(m_files, false);
    m_pane.ClearTree();
    EXPECT_FALSE(m_pane.HasItems());
    EXPECT_FALSE(m_pane.IndexOfHandle(HandleOfLine(0)).isValid());
    m_pane.Clear();
    EXPECT_EQ(m_pane.IndexCount(), 0);

    m_pane.Load(m_files, false);
    EXPECT_EQ(m_pane.IndexCount(), 3);
    EXPECT_TRUE(m_pane.HasItems());
}
