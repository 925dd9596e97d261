// The header tree: one item per row of the current group's header table, replies under the
// article they answer, bold for articles not yet in the article cache.
#include <QElapsedTimer>
#include <QListWidget>
#include <QProgressBar>
#include <QTreeWidget>
#include <system_error>
#include <unordered_map>

#include "kestro/app/CKestroDlg.h"
#include "kestro/app/LocalNames.h"
#include "kestro/app/QtText.h"
#include "kestro/app/TreeItems.h"
#include "kestro/store/CDbTable.h"
#include "kestro/store/HeaderDb.h"
#include "textcodec/CTextConverter.h"

using namespace kestro;

namespace {

// The parent's id: the last of the leading non-empty blank-separated pieces of REF.
std::string ParentId(const char* ref)
{
    std::string pieces[64];
    const int n = std::min(CTextConverter::SplitFields(ref, pieces, 64, ' '), 64);
    std::string wanted;
    for (int i = 0; i < n && !pieces[i].empty(); ++i)
        wanted = pieces[i];
    return wanted;
}

}  // namespace

void CKestroDlg::BuildHeaderTree()
{
    const CBusyScope busy(*this);
    m_bAbortBuild = false;

    ClearHeaderTree();
    m_lstHeaderIndex->clear();

    const std::filesystem::path folder = GroupFolder();
    std::error_code ec;
    std::filesystem::current_path(folder, ec);

    DisableCommandButtons();
    BuildHeaderTreeRows();

    if (QTreeWidgetItem* first = m_treeHeaders->topLevelItem(0))
        first->setExpanded(true);
    m_treeHeaders->viewport()->update();
    UpdateCommandButtons();
    SetProgressRange(m_prgProgress, 1);
    m_prgProgress->setValue(0);
}

void CKestroDlg::BuildHeaderTreeRows()
{
    const std::filesystem::path folder = GroupFolder();
    CDbTable table;
    const long n = table.Open(store::kHeaderTable, store::HeaderMdbPath(folder)) ? table.GetCount()
                                                                                 : 0;
    SetProgressRange(m_prgProgress, n);
    table.GoTo(0);

    // Message id -> handle of the first item that carries it.
    std::unordered_map<std::string, long long> firstWithId;
    firstWithId.reserve(std::size_t(std::max(n, 0L)));
    char mesid[1024], num[128], sub[256], read[256], ref[2048];
    QTreeWidgetItem* topFirst = nullptr;

    // New items reach the tree in batches: the view lays out its items again after every change
    // it sees, so showing each row at once would cost time in the square of the rows. A batch is
    // at least half as large as what is shown already, or what came in the last quarter second.
    PendingRows pending;
    long shown = 0;
    QElapsedTimer sinceFlush;
    sinceFlush.start();

    for (long r = 0; r < n; ++r) {
        m_prgProgress->setValue(int(r));
        if (pending.Size() >= std::max<long>(256, shown / 2) || sinceFlush.elapsed() > 250) {
            shown += pending.Size();
            FlushPendingRows(pending);
            sinceFlush.restart();
        }
        PumpMessages();
        if (m_bAbortBuild || m_bClosing)
            break;

        table.GetFieldText("MESID", "", mesid, sizeof mesid);
        if (!*mesid) {
            table.MoveNext();
            continue;
        }
        table.GetFieldText("NUM", "", num, sizeof num);
        table.GetFieldText("SUB", "", sub, sizeof sub);
        table.GetFieldText("READ", "", read, sizeof read);
        const std::string label = std::string(num) + " " + sub;

        table.GetFieldText("REF", "", ref, sizeof ref);
        QTreeWidgetItem* parent = nullptr;
        if (*ref) {
            const auto it = firstWithId.find(ParentId(ref));
            if (it != firstWithId.end())
                parent = ItemFromHandle(it->second);
        }

        auto* item = new QTreeWidgetItem;
        ++pending.count;
        SetItemText(item, label);
        const long long handle = m_nNextHandle++;
        item->setData(0, kHandleRole, handle);
        m_handles.emplace(handle, item);
        if (parent) {
            if (parent->treeWidget())
                pending.children.emplace_back(parent, item);
            else
                parent->addChild(item);
        } else {
            pending.top.push_back(item);
            if (!topFirst)
                topFirst = item;
        }

        const std::string id(mesid);
        pending.lines.push_back(FormatIndexLine(r, id, handle));
        firstWithId.emplace(id, handle);

        const std::filesystem::path cache = ArticleCachePath(folder, id);
        if (cache.empty()) {
            SetItemImages(item, 0, 0);
        } else {
            std::error_code ec;
            if (std::filesystem::is_regular_file(cache, ec) &&
                std::filesystem::file_size(cache, ec) == 0)
                std::filesystem::remove(cache, ec);
            if (!std::filesystem::exists(cache, ec)) {
                SetItemBold(item, true);
                if (parent && parent != topFirst)
                    pending.expand.push_back(parent);
            }
            if (*read)
                SetItemImages(item, 2, 3);
            else
                SetItemImages(item, 0, 1);
        }
        table.MoveNext();
    }
    FlushPendingRows(pending);
    table.Close();
}

void CKestroDlg::FlushPendingRows(PendingRows& pending)
{
    if (!pending.top.empty())
        m_treeHeaders->addTopLevelItems(QList<QTreeWidgetItem*>(pending.top.begin(),
                                                                pending.top.end()));
    for (const auto& [parent, child] : pending.children)
        parent->addChild(child);
    if (!pending.children.empty())
        m_treeHeaders->viewport()->update();
    // Expanded only once they are in the tree: the view keeps that state.
    for (QTreeWidgetItem* item : pending.expand)
        item->setExpanded(true);
    if (!pending.lines.empty()) {
        const int first = m_lstHeaderIndex->count();
        QStringList labels;
        labels.reserve(qsizetype(pending.lines.size()));
        for (const auto& line : pending.lines)
            labels.push_back(FromSjis(line));
        m_lstHeaderIndex->addItems(labels);
        for (std::size_t i = 0; i < pending.lines.size(); ++i) {
            const std::string& line = pending.lines[i];
            m_lstHeaderIndex->item(first + int(i))
                ->setData(kTextRole, QByteArray(line.data(), qsizetype(line.size())));
        }
    }
    pending = {};
}
