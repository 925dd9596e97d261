#include "kestro/app/HeaderPane.h"

#include <QListView>
#include <QTreeView>

#include "kestro/app/HeaderModel.h"
#include "kestro/store/HeaderThreads.h"

CHeaderPane::CHeaderPane(QTreeView* tree, QListView* index)
    : m_tree(tree),
      m_index(index),
      m_model(new CHeaderModel(tree)),
      m_indexModel(new CHeaderIndexModel(*m_model, index)) {
    m_tree->setModel(m_model);
    m_index->setModel(m_indexModel);
}

CHeaderPane::~CHeaderPane() = default;

void CHeaderPane::ClearTree() {
    m_model->Clear();
    // The index lines of the entries went with them; lines added by hand stay.
    m_indexModel->Reset();
    if (m_nCurrentLine >= IndexCount()) m_nCurrentLine = -1;
}

void CHeaderPane::Clear() {
    m_indexModel->ClearExtra();
    ClearTree();
    m_nCurrentLine = -1;
}

void CHeaderPane::Load(const store::GroupFiles& files, bool bShowHidden,
                       const std::function<bool()>& between) {
    // The first rows are shown at once; the rest follow in batches, the window staying live.
    constexpr long kFirstRows = 2000;
    long batch = 50000;  // growing: the view lays out all it shows after each
    m_indexModel->ClearExtra();
    m_nCurrentLine = -1;
    m_model->Load(files, bShowHidden, kFirstRows);
    std::vector<int> all(std::size_t(Threads().Count()));
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = int(i);
    ExpandParentsOf(all);
    ExpandFirst();
    while (!Threads().IsComplete()) {
        if (between && !between()) break;
        std::vector<int> added;
        if (!m_model->Append(&added, batch)) break;
        ExpandParentsOf(added);
        batch *= 2;
    }
    m_indexModel->Reset();
}

bool CHeaderPane::Refresh(const store::GroupFiles& files, bool bShowHidden) {
    const store::CHeaderThreads& t = Threads();
    if (!m_model->IsShown() || !(t.Files().HeaderMdb() == files.HeaderMdb()) ||
        t.ShowsHidden() != bShowHidden)
        return false;
    std::vector<int> added;
    if (!m_model->Append(&added)) return false;
    m_indexModel->Reset();
    ExpandParentsOf(added);
    return true;
}

void CHeaderPane::ExpandParentsOf(const std::vector<int>& entries) {
    const store::CHeaderThreads& t = Threads();
    for (int e : entries)
        if (t.At(e).bExpandParent) m_tree->expand(m_model->IndexOf(t.At(e).parent));
}

void CHeaderPane::ExpandFirst() {
    const QModelIndex first = m_model->index(0, 0);
    if (first.isValid()) m_tree->expand(first);
    m_tree->viewport()->update();
}

const store::CHeaderThreads& CHeaderPane::Threads() const { return m_model->Threads(); }

QModelIndex CHeaderPane::IndexOfHandle(long long handle) const {
    return m_model->IndexOf(m_model->EntryOf(handle));
}

long long CHeaderPane::HandleOf(const QModelIndex& index) const {
    return index.model() == m_model ? m_model->HandleOf(m_model->EntryOf(index)) : 0;
}

bool CHeaderPane::HasHandle(long long handle) const { return m_model->EntryOf(handle) >= 0; }

long long CHeaderPane::CurrentHandle() const { return HandleOf(m_tree->currentIndex()); }

bool CHeaderPane::HasItems() const { return m_model->rowCount() > 0; }

bool CHeaderPane::SelectHandle(long long handle) {
    const QModelIndex index = IndexOfHandle(handle);
    if (!index.isValid()) return false;
    for (QModelIndex p = index.parent(); p.isValid(); p = p.parent()) m_tree->expand(p);
    m_tree->setCurrentIndex(index);
    m_tree->scrollTo(index);
    return true;
}

void CHeaderPane::ClearSelection() {
    m_tree->setCurrentIndex({});
    m_tree->clearSelection();
}

void CHeaderPane::ShowCached(long long handle) {
    const int e = m_model->EntryOf(handle);
    if (e < 0) return;
    auto& entry = m_model->Threads().At(e);
    entry.cache = store::CHeaderThreads::Cache::Cached;
    entry.bRead = true;
    m_model->EntryChanged(e);
}

void CHeaderPane::ShowRead(long long handle, bool read) {
    const int e = m_model->EntryOf(handle);
    if (e < 0) return;
    m_model->Threads().At(e).bRead = read;
    m_model->EntryChanged(e);
}

void CHeaderPane::ShowRead(const std::vector<long long>& handles, bool read) {
    for (long long h : handles) {
        const int e = m_model->EntryOf(h);
        if (e >= 0) m_model->Threads().At(e).bRead = read;
    }
    if (handles.size() == 1)
        m_model->EntryChanged(m_model->EntryOf(handles.front()));
    else if (!handles.empty())
        m_tree->viewport()->update();
}

void CHeaderPane::ShowAllRead() {
    store::CHeaderThreads& t = m_model->Threads();
    for (int e = 0; e < t.Count(); ++e) t.At(e).bRead = true;
    m_tree->viewport()->update();
}

std::string CHeaderPane::Label(long long handle) const {
    const int e = m_model->EntryOf(handle);
    return e < 0 ? std::string() : Threads().Label(e);
}

long long CHeaderPane::ParentOf(long long handle) const {
    const int e = m_model->EntryOf(handle);
    return e < 0 ? 0 : m_model->HandleOf(Threads().At(e).parent);
}

long long CHeaderPane::TopOf(long long handle) const {
    const int e = m_model->EntryOf(handle);
    return e < 0 ? 0 : m_model->HandleOf(Threads().TopOf(e));
}

std::vector<long long> CHeaderPane::Subtree(long long handle) const {
    std::vector<long long> out;
    const int e = m_model->EntryOf(handle);
    if (e < 0) return out;
    for (int x : Threads().Subtree(e)) out.push_back(m_model->HandleOf(x));
    return out;
}

long long CHeaderPane::NextOf(long long handle) const {
    if (!m_model->IsShown()) return 0;
    const int e = m_model->EntryOf(handle);
    if (handle != 0 && e < 0) return 0;
    return m_model->HandleOf(Threads().Next(e));
}

long long CHeaderPane::PreviousOf(long long handle) const {
    if (!m_model->IsShown()) return 0;
    const int e = m_model->EntryOf(handle);
    if (handle != 0 && e < 0) return 0;
    return m_model->HandleOf(Threads().Previous(e));
}

bool CHeaderPane::IsRead(long long handle) const {
    const int e = m_model->EntryOf(handle);
    return e >= 0 && Threads().At(e).bRead;
}

bool CHeaderPane::IsBold(long long handle) const {
    const int e = m_model->EntryOf(handle);
    return e >= 0 && m_model->Threads().Verify(e) == store::CHeaderThreads::Cache::Missing;
}

int CHeaderPane::NormalImage(long long handle) const {
    const int e = m_model->EntryOf(handle);
    return e < 0 ? 0 : Threads().NormalImage(e);
}

int CHeaderPane::SelectedImage(long long handle) const {
    const int e = m_model->EntryOf(handle);
    return e < 0 ? 0 : Threads().SelectedImage(e);
}

std::string CHeaderPane::IndexLine(int i) const { return m_indexModel->Line(i); }

int CHeaderPane::IndexCount() const { return m_indexModel->Count(); }

void CHeaderPane::AppendIndexLine(const std::string& line) { m_indexModel->Append(line); }

int CHeaderPane::CurrentIndexLine() const { return m_nCurrentLine; }

void CHeaderPane::SetCurrentIndexLine(int line) {
    m_nCurrentLine = line >= 0 && line < IndexCount() ? line : -1;
}

int CHeaderPane::IndexLineOf(long long handle) const { return m_model->EntryOf(handle); }

void CHeaderPane::SelectIndexLineOf(long long handle) {
    const int e = m_model->EntryOf(handle);
    if (e >= 0) m_nCurrentLine = e;
}
