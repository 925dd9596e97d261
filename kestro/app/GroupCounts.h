#pragma once
// The unread counts of the group tree: each chosen group with a header database shows how many
// of its articles are unread beside its name, "fill (123)", bold while the count is above zero.
#include <filesystem>
#include <string>

class QTreeWidget;
class QTreeWidgetItem;

namespace kestro {

class CGroupCounts {
public:
    // groups: the group tree (root, server, name components); workDir: the working folder.
    CGroupCounts(QTreeWidget& groups, std::filesystem::path workDir)
        : m_groups(groups), m_workDir(std::move(workDir)) {}

    // The count of a chosen group, read from its header database (no count when it has none).
    void ShowUnreadCount(const std::string& server, const std::string& group);

    // A chosen group's item (its label may carry a count, its bold follows the count).
    static void MarkGroupItem(QTreeWidgetItem* item);
    static bool IsGroupItem(const QTreeWidgetItem* item);

private:
    QTreeWidget& m_groups;
    std::filesystem::path m_workDir;
};

}  // namespace kestro
