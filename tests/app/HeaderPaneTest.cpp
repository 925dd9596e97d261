// The header pane on its own: a tree and an index list filled from a group's header table,
// without the main window.
#include <QListWidget>
#include <QTreeWidget>
#include <fstream>

#include "AppFixture.h"
#include "kestro/app/HeaderPane.h"
#include "kestro/store/HeaderTreeWalk.h"
#include "kestro/widgets/TreeItems.h"

using kestro::IsItemBold;
using kestro::ItemText;

namespace {

class HeaderPaneTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        m_files = store::GroupFiles(m_work, "srv", "grp");
        HeaderRecord a = HeaderRow("1", "<a@x>", "first");
        HeaderRecord b = HeaderRow("2", "<b@x>", "reply");
        b.REF = "<a@x>";
        HeaderRecord c = HeaderRow("3", "<c@x>", "other");
        AddHeaderRows(m_files.HeaderMdb(), {a, b, c});
        std::ofstream(m_files.CacheFile("<a@x>"), std::ios::binary) << "Subject: first\r\n";
    }
    // Fills the pane; beforeRow answers false from row stopAt on.
    void Fill(long stopAt = 1000) {
        store::CHeaderTreeWalk walk(m_files);
        m_pane.Fill(walk, [&](long row) { return row < stopAt; });
    }
    long long HandleOfLine(int i) const {
        long long handle = 0;
        store::ParseIndexLine(m_pane.IndexLine(i), nullptr, nullptr, &handle);
        return handle;
    }

    store::GroupFiles m_files;
    QTreeWidget m_tree;
    QListWidget m_index;
    CHeaderPane m_pane{&m_tree, &m_index};
};

}  // namespace

TEST_F(HeaderPaneTest, FillsTheTreeAndOneIndexLinePerItemTiedByHandles) {
    Fill();
    ASSERT_EQ(m_pane.IndexCount(), 3);
    EXPECT_EQ(m_tree.topLevelItemCount(), 2) << "the reply sits under its article";
    EXPECT_EQ(m_pane.IndexLine(1).substr(0, 8), "1 <b@x> ");
    for (int i = 0; i < 3; ++i) {
        QTreeWidgetItem* item = m_pane.ItemFromHandle(HandleOfLine(i));
        ASSERT_NE(item, nullptr) << i;
        EXPECT_EQ(CHeaderPane::HandleOfItem(item), HandleOfLine(i));
    }
    QTreeWidgetItem* reply = m_pane.ItemFromHandle(HandleOfLine(1));
    EXPECT_EQ(ItemText(reply), "2 reply");
    EXPECT_EQ(reply->parent(), m_pane.ItemFromHandle(HandleOfLine(0)));
    EXPECT_FALSE(IsItemBold(reply->parent())) << "cached";
    EXPECT_TRUE(IsItemBold(reply)) << "not cached";
    EXPECT_EQ(m_pane.ItemFromHandle(0), nullptr);
}

TEST_F(HeaderPaneTest, SelectsByHandleAndFindsTheIndexLineOfAnItem) {
    Fill();
    EXPECT_FALSE(m_pane.SelectHandle(987654));
    EXPECT_EQ(m_pane.CurrentItem(), nullptr);
    ASSERT_TRUE(m_pane.SelectHandle(HandleOfLine(2)));
    EXPECT_EQ(ItemText(m_pane.CurrentItem()), "3 other");
    m_pane.SelectIndexLineOf(m_pane.CurrentItem());
    EXPECT_EQ(m_pane.CurrentIndexLine(), 2);
    m_pane.ClearSelection();
    EXPECT_EQ(m_pane.CurrentItem(), nullptr);

    m_pane.ShowCached(HandleOfLine(1));
    QTreeWidgetItem* reply = m_pane.ItemFromHandle(HandleOfLine(1));
    EXPECT_FALSE(IsItemBold(reply));
    EXPECT_EQ(reply->data(0, kestro::kNormalImageRole).toInt(), 2);
    EXPECT_EQ(reply->data(0, kestro::kSelectedImageRole).toInt(), 3);
}

TEST_F(HeaderPaneTest, StopsWhenAskedAndClearsWhole) {
    Fill(1);
    EXPECT_EQ(m_pane.IndexCount(), 1);
    EXPECT_EQ(m_tree.topLevelItemCount(), 1);

    m_pane.ClearTree();
    EXPECT_FALSE(m_pane.HasItems());
    EXPECT_EQ(m_pane.IndexCount(), 1) << "the index stays until the whole pane is cleared";
    EXPECT_EQ(m_pane.ItemFromHandle(HandleOfLine(0)), nullptr) << "the handles go with the items";
    m_pane.Clear();
    EXPECT_EQ(m_pane.IndexCount(), 0);

    Fill();
    EXPECT_EQ(m_pane.IndexCount(), 3);
    EXPECT_TRUE(m_pane.HasItems());
}
