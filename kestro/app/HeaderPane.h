#pragma once
// The header side of the main window: the header tree, the hidden header index beside it, the
// handles that tie an index line to its tree item, and the rows of a build not yet shown. The
// one owner of what both controls hold; the window and its handlers go through it.
//
//   CHeaderPane pane(tree, index);
//   store::CHeaderTreeWalk walk(files);
//   pane.Clear();
//   pane.Fill(walk, [&](long row) { progress->setValue(int(row)); return !stopped; });
//   if (QTreeWidgetItem* item = pane.ItemFromHandle(handle)) ...
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class QListWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace store {
class CHeaderTreeWalk;
}

class CHeaderPane {
public:
    CHeaderPane(QTreeWidget* tree, QListWidget* index);
    CHeaderPane(const CHeaderPane&) = delete;
    CHeaderPane& operator=(const CHeaderPane&) = delete;

    // Deletes every item of the tree (their handles go with them) / and every index line too.
    void ClearTree();
    void Clear();

    // Adds an item and an index line for each shown row of walk, asking beforeRow(r) before row
    // r is read; stops when it answers false. Items reach the tree in batches.
    void Fill(store::CHeaderTreeWalk& walk, const std::function<bool(long row)>& beforeRow);
    // Expands the first item of the top level and repaints the tree.
    void ExpandFirst();

    // The tree item of an index line's handle; null when there is none (any more).
    QTreeWidgetItem* ItemFromHandle(long long handle) const;
    static long long HandleOfItem(const QTreeWidgetItem* item);
    // Sets a header tree item's images (indexes 0 to 7).
    static void SetItemImages(QTreeWidgetItem* item, int normal, int selected);

    QTreeWidgetItem* CurrentItem() const;
    bool HasItems() const;
    // Makes the item of handle the current one; false when it is gone.
    bool SelectHandle(long long handle);
    // No current item, nothing selected.
    void ClearSelection();
    // An article that has just reached the cache: plain, with the read images.
    void ShowCached(long long handle);

    // The index: line i's Shift-JIS text, the number of lines, appending a line.
    std::string IndexLine(int i) const;
    int IndexCount() const;
    void AppendIndexLine(const std::string& line);
    // The index's current line (-1 for none).
    int CurrentIndexLine() const;
    void SetCurrentIndexLine(int line);
    // Makes the index line of item's handle the current one.
    void SelectIndexLineOf(const QTreeWidgetItem* item);

private:
    // Rows made but not yet in the tree or the index.
    struct PendingRows {
        std::vector<QTreeWidgetItem*> top;
        std::vector<std::pair<QTreeWidgetItem*, QTreeWidgetItem*>> children;  // parent shown
        std::vector<QTreeWidgetItem*> expand;
        std::vector<std::string> lines;
        long count = 0;  // items made since the last flush
    };
    void Flush(PendingRows& pending);

    QTreeWidget* m_tree;
    QListWidget* m_index;
    long long m_nNextHandle = 1;
    std::unordered_map<long long, QTreeWidgetItem*> m_handles;
};
