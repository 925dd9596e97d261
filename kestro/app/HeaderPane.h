#pragma once
// The header side of the main window: the header tree (a view over the group's header model),
// the hidden header index beside it, and the handles that tie an index line to its entry. The
// one owner of what both controls hold; the window and its handlers go through it.
//
//   CHeaderPane pane(tree, index);
//   pane.Load(files, bShowHidden);
//   if (pane.SelectHandle(handle)) ...
//   const long long current = pane.CurrentHandle();   // 0: none
#include <functional>
#include <string>
#include <vector>

#include "kestro/store/GroupFiles.h"

class QAbstractItemView;
class QListView;
class QModelIndex;
class QTreeView;
class CHeaderModel;
class CHeaderIndexModel;

namespace store {
class CHeaderThreads;
}

class CHeaderPane {
public:
    CHeaderPane(QTreeView* tree, QListView* index);
    ~CHeaderPane();
    CHeaderPane(const CHeaderPane&) = delete;
    CHeaderPane& operator=(const CHeaderPane&) = delete;

    // The tree shows nothing; the handles are gone / and the index lines added by hand too.
    void ClearTree();
    void Clear();

    // Reads the group's header table whole and shows it: replies under the article they
    // answer, the parents of uncached replies expanded, the first thread expanded.
    // between() runs after the first rows are shown and between the batches that follow; the
    // load stops when it answers false.
    void Load(const store::GroupFiles& files, bool bShowHidden,
              const std::function<bool()>& between = {});
    // Shows the rows stored since the last load (the others, their handles and the selection
    // stay); false when the table changed otherwise and a Load is needed.
    bool Refresh(const store::GroupFiles& files, bool bShowHidden);
    // Expands the first item of the top level and repaints the tree.
    void ExpandFirst();

    CHeaderModel& Model() { return *m_model; }
    const store::CHeaderThreads& Threads() const;
    QTreeView* Tree() const { return m_tree; }

    // Handles (never 0) and the model's indexes.
    QModelIndex IndexOfHandle(long long handle) const;
    long long HandleOf(const QModelIndex& index) const;
    bool HasHandle(long long handle) const;

    long long CurrentHandle() const;
    bool HasItems() const;
    // Makes the entry of handle the current one (its thread opened so it is seen); false when it
    // is gone.
    bool SelectHandle(long long handle);
    // No current item, nothing selected.
    void ClearSelection();
    // An article that has just reached the cache: plain, with the read images.
    void ShowCached(long long handle);
    // Read (images 2/3) or unread (0/1) as the store now says.
    void ShowRead(long long handle, bool read);
    void ShowRead(const std::vector<long long>& handles, bool read);
    void ShowAllRead();

    // The label "NUM SUB" in Shift-JIS; empty for no entry.
    std::string Label(long long handle) const;
    long long ParentOf(long long handle) const;
    long long TopOf(long long handle) const;
    // The thread's entries under and with handle, in tree order.
    std::vector<long long> Subtree(long long handle) const;
    // The entry after / before handle in tree order (0 for the first / last when handle is 0);
    // 0 past either end.
    long long NextOf(long long handle) const;
    long long PreviousOf(long long handle) const;
    bool IsRead(long long handle) const;
    bool IsBold(long long handle) const;
    int NormalImage(long long handle) const;
    int SelectedImage(long long handle) const;

    // The index: line i's Shift-JIS text, the number of lines, appending a line.
    std::string IndexLine(int i) const;
    int IndexCount() const;
    void AppendIndexLine(const std::string& line);
    // The index's current line (-1 for none).
    int CurrentIndexLine() const;
    void SetCurrentIndexLine(int line);
    // The index line of handle; -1 for none.
    int IndexLineOf(long long handle) const;
    // Makes the index line of handle the current one.
    void SelectIndexLineOf(long long handle);

private:
    void ExpandParentsOf(const std::vector<int>& entries);

    QTreeView* m_tree;
    QListView* m_index;
    CHeaderModel* m_model;
    CHeaderIndexModel* m_indexModel;
    int m_nCurrentLine = -1;
};
