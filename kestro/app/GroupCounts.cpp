// The unread counts of the group tree: each chosen group with a header database shows how many
// of its articles are unread beside its name, "fill (123)", bold while the count is above zero.
#include <QTreeWidget>
#include <algorithm>

#include "kestro/app/CKestroDlg.h"
#include "kestro/nntp/GroupList.h"
#include "kestro/store/ReadMarks.h"
#include "kestro/widgets/QtText.h"
#include "kestro/widgets/TreeItems.h"
#include "textcodec/CTextConverter.h"

using namespace kestro;

namespace {

// bool: the item is a chosen group (its bold no longer tells, once it shows a count of 0).
constexpr int kGroupItemRole = Qt::UserRole + 20;

}  // namespace

void CKestroDlg::MarkGroupItem(QTreeWidgetItem* item) { item->setData(0, kGroupItemRole, true); }

bool CKestroDlg::IsGroupItem(const QTreeWidgetItem* item) {
    return item && (item->data(0, kGroupItemRole).toBool() || IsItemBold(item));
}

void CKestroDlg::ShowUnreadCount(const std::string& server, const std::string& group) {
    if (server.empty() || group.empty()) return;
    QTreeWidgetItem* item = FindChildItem(m_treeGroups, server, m_treeGroups->topLevelItem(0));
    for (const std::string& piece : nntp::GroupTreeComponents(group))
        if (item) item = FindChildItem(m_treeGroups, piece, item);
    if (!item || !IsGroupItem(item)) return;

    const long unread =
        store::CountUnread(store::GroupFiles(m_strWorkDir, server, group).HeaderMdb());
    QString label = FromSjis(ItemText(item));
    if (unread >= 0) label += QStringLiteral(" (%1)").arg(unread);
    item->setText(0, label);
    SetItemBold(item, unread != 0);
}
