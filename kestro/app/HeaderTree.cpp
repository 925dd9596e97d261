// The header tree: one item per row of the current group's header table, replies under the
// article they answer, bold for articles not yet in the article cache.
#include <QElapsedTimer>
#include <QListWidget>
#include <QProgressBar>
#include <QTreeWidget>
#include <system_error>
#include <vector>

#include "kestro/app/CKestroDlg.h"
#include "kestro/widgets/QtText.h"
#include "kestro/widgets/TreeItems.h"
#include "kestro/store/HeaderTreeWalk.h"

using namespace kestro;

void CKestroDlg::BuildHeaderTree() {
    const CBusyScope busy(*this);
    m_bAbortBuild = false;

    ClearHeaderTree();
    m_lstHeaderIndex->clear();

    std::error_code ec;
    std::filesystem::current_path(CurrentGroupFiles().Folder(), ec);

    DisableCommandButtons();
    BuildHeaderTreeRows();

    if (QTreeWidgetItem* first = m_treeHeaders->topLevelItem(0)) first->setExpanded(true);
    m_treeHeaders->viewport()->update();
    UpdateCommandButtons();
    SetProgressRange(m_prgProgress, 1);
    m_prgProgress->setValue(0);
}

void CKestroDlg::BuildHeaderTreeRows() {
    store::CHeaderTreeWalk walk(CurrentGroupFiles());
    SetProgressRange(m_prgProgress, walk.RowCount());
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
        m_prgProgress->setValue(int(r));
        if (pending.Size() >= std::max<long>(256, shown / 2) || sinceFlush.elapsed() > 250) {
            shown += pending.Size();
            FlushPendingRows(pending);
            sinceFlush.restart();
        }
        PumpMessages();
        if (m_bAbortBuild || m_bClosing || !walk.Next(row)) break;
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
        if (row.bExpandParent && parent) pending.expand.push_back(parent);
        SetItemImages(item, row.NormalImage(), row.SelectedImage());
    }
    FlushPendingRows(pending);
}

void CKestroDlg::FlushPendingRows(PendingRows& pending) {
    if (!pending.top.empty())
        m_treeHeaders->addTopLevelItems(
            QList<QTreeWidgetItem*>(pending.top.begin(), pending.top.end()));
    for (const auto& [parent, child] : pending.children) parent->addChild(child);
    if (!pending.children.empty()) m_treeHeaders->viewport()->update();
    // Expanded only once they are in the tree: the view keeps that state.
    for (QTreeWidgetItem* item : pending.expand) item->setExpanded(true);
    if (!pending.lines.empty()) {
        const int first = m_lstHeaderIndex->count();
        QStringList labels;
        labels.reserve(qsizetype(pending.lines.size()));
        for (const auto& line : pending.lines) labels.push_back(FromSjis(line));
        m_lstHeaderIndex->addItems(labels);
        for (std::size_t i = 0; i < pending.lines.size(); ++i) {
            const std::string& line = pending.lines[i];
            m_lstHeaderIndex->item(first + int(i))
                ->setData(kTextRole, QByteArray(line.data(), qsizetype(line.size())));
        }
    }
    pending = {};
}
