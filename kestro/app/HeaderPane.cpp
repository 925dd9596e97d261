#include "kestro/app/HeaderPane.h"

#include <QBrush>
#include <QElapsedTimer>
#include <QListWidget>
#include <QTreeWidget>
#include <algorithm>

#include "kestro/store/HeaderTreeWalk.h"
#include "kestro/widgets/Icons.h"
#include "kestro/widgets/QtText.h"
#include "kestro/widgets/TreeItems.h"

using namespace kestro;

CHeaderPane::CHeaderPane(QTreeWidget* tree, QListWidget* index) : m_tree(tree), m_index(index) {}

void CHeaderPane::ClearTree() {
    m_tree->clear();
    m_handles.clear();
}

void CHeaderPane::Clear() {
    ClearTree();
    m_index->clear();
}

void CHeaderPane::Fill(store::CHeaderTreeWalk& walk,
                       const std::function<bool(long row)>& beforeRow) {
    std::vector<long long> entryHandles;  // the item handle of each entry
    entryHandles.reserve(std::size_t(walk.RowCount()));

    // New items reach the tree in batches: the view lays out its items again after every change
    // it sees, so showing each row at once would cost time in the square of the rows. A batch is
    // at least half as large as what is shown already, or what came in the last quarter second.
    PendingRows pending;
    long shown = 0;
    QElapsedTimer sinceFlush;
    sinceFlush.start();

    store::HeaderTreeRow row;
    for (long r = 0; r < walk.RowCount(); ++r) {
        if (pending.count >= std::max<long>(256, shown / 2) || sinceFlush.elapsed() > 250) {
            shown += pending.count;
            Flush(pending);
            sinceFlush.restart();
        }
        if (!beforeRow(r) || !walk.Next(row)) break;
        if (!row.bShown) continue;

        QTreeWidgetItem* parent =
            row.parent >= 0 ? ItemFromHandle(entryHandles[row.parent]) : nullptr;
        auto* item = new QTreeWidgetItem;
        ++pending.count;
        SetItemText(item, row.label);
        const long long handle = m_nNextHandle++;
        entryHandles.push_back(handle);
        item->setData(0, kHandleRole, handle);
        m_handles.emplace(handle, item);
        if (parent) {
            if (parent->treeWidget())
                pending.children.emplace_back(parent, item);
            else
                parent->addChild(item);
        } else {
            pending.top.push_back(item);
        }
        pending.lines.push_back(store::FormatIndexLine(row.row, row.messageId, handle));

        if (row.cache == store::HeaderTreeRow::Cache::Missing) SetItemBold(item, true);
        if (row.bHidden) item->setForeground(0, QBrush(Qt::gray));  // shown hidden: greyed
        if (row.bExpandParent && parent) pending.expand.push_back(parent);
        SetItemImages(item, row.NormalImage(), row.SelectedImage());
    }
    Flush(pending);
}

void CHeaderPane::Flush(PendingRows& pending) {
    if (!pending.top.empty())
        m_tree->addTopLevelItems(QList<QTreeWidgetItem*>(pending.top.begin(), pending.top.end()));
    for (const auto& [parent, child] : pending.children) parent->addChild(child);
    if (!pending.children.empty()) m_tree->viewport()->update();
    // Expanded only once they are in the tree: the view keeps that state.
    for (QTreeWidgetItem* item : pending.expand) item->setExpanded(true);
    if (!pending.lines.empty()) {
        const int first = m_index->count();
        QStringList labels;
        labels.reserve(qsizetype(pending.lines.size()));
        for (const auto& line : pending.lines) labels.push_back(FromSjis(line));
        m_index->addItems(labels);
        for (std::size_t i = 0; i < pending.lines.size(); ++i) {
            const std::string& line = pending.lines[i];
            m_index->item(first + int(i))
                ->setData(kTextRole, QByteArray(line.data(), qsizetype(line.size())));
        }
    }
    pending = {};
}

void CHeaderPane::ExpandFirst() {
    if (QTreeWidgetItem* first = m_tree->topLevelItem(0)) first->setExpanded(true);
    m_tree->viewport()->update();
}

QTreeWidgetItem* CHeaderPane::ItemFromHandle(long long handle) const {
    const auto it = m_handles.find(handle);
    return it == m_handles.end() ? nullptr : it->second;
}

long long CHeaderPane::HandleOfItem(const QTreeWidgetItem* item) {
    return item ? item->data(0, kHandleRole).toLongLong() : 0;
}

void CHeaderPane::SetItemImages(QTreeWidgetItem* item, int normal, int selected) {
    item->setData(0, kNormalImageRole, normal);
    item->setData(0, kSelectedImageRole, selected);
    item->setIcon(0, HeaderIcon(normal, selected));
}

QTreeWidgetItem* CHeaderPane::CurrentItem() const { return m_tree->currentItem(); }

bool CHeaderPane::HasItems() const { return m_tree->topLevelItemCount() > 0; }

bool CHeaderPane::SelectHandle(long long handle) {
    QTreeWidgetItem* item = ItemFromHandle(handle);
    if (item) m_tree->setCurrentItem(item);
    return item != nullptr;
}

void CHeaderPane::ClearSelection() {
    m_tree->setCurrentItem(nullptr);
    m_tree->clearSelection();
}

void CHeaderPane::ShowCached(long long handle) {
    QTreeWidgetItem* item = ItemFromHandle(handle);
    if (!item) return;
    SetItemBold(item, false);
    SetItemImages(item, 2, 3);
    m_tree->viewport()->update();
}

std::string CHeaderPane::IndexLine(int i) const {
    const QListWidgetItem* item = m_index->item(i);
    if (!item) return {};
    const QByteArray bytes = item->data(kTextRole).toByteArray();
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

int CHeaderPane::IndexCount() const { return m_index->count(); }

void CHeaderPane::AppendIndexLine(const std::string& line) {
    auto* item = new QListWidgetItem(FromSjis(line));
    item->setData(kTextRole, QByteArray(line.data(), qsizetype(line.size())));
    m_index->addItem(item);
}

int CHeaderPane::CurrentIndexLine() const { return m_index->currentRow(); }

void CHeaderPane::SetCurrentIndexLine(int line) { m_index->setCurrentRow(line); }

void CHeaderPane::SelectIndexLineOf(const QTreeWidgetItem* item) {
    const long long handle = HandleOfItem(item);
    for (int i = 0; i < m_index->count(); ++i) {
        long long lineHandle = 0;
        if (store::ParseIndexLine(IndexLine(i), nullptr, nullptr, &lineHandle) &&
            lineHandle == handle) {
            m_index->setCurrentRow(i);
            return;
        }
    }
}
