#include "kestro/app/GroupCounts.h"

#include <QTreeWidget>

#include "kestro/nntp/GroupList.h"
#include "kestro/store/GroupFiles.h"
#include "kestro/store/ReadMarks.h"
#include "kestro/widgets/QtText.h"
#include "kestro/widgets/TreeItems.h"

namespace kestro {

namespace {

// bool: the item is a chosen group (its bold no longer tells, once it shows a count of 0).
constexpr int kGroupItemRole = Qt::UserRole + 20;

}  // namespace

void CGroupCounts::MarkGroupItem(QTreeWidgetItem* item) { item->setData(0, kGroupItemRole, true); }

bool CGroupCounts::IsGroupItem(const QTreeWidgetItem* item) {
    return item && (item->data(0, kGroupItemRole).toBool() || IsItemBold(item));
}

void CGroupCounts::ShowUnreadCount(const std::string& server, const std::string& group) {
    if (server.empty() || group.empty()) return;
    QTreeWidgetItem* item = FindChildItem(&m_groups, server, m_groups.topLevelItem(0));
    for (const std::string& piece : nntp::GroupTreeComponents(group))
        if (item) item = FindChildItem(&m_groups, piece, item);
    if (!item || !IsGroupItem(item)) return;

    const long unread = store::CountUnread(store::GroupFiles(m_workDir, server, group).HeaderMdb());
    QString label = FromSjis(ItemText(item));
    if (unread >= 0) label += QStringLiteral(" (%1)").arg(unread);
    item->setText(0, label);
    SetItemBold(item, unread != 0);
}

}  // namespace kestro
