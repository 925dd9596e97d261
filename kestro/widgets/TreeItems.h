#pragma once
// Tree items that keep their Shift-JIS text beside the label they show, and the general tree and
// message-pump operations of the newsreader's helper object.
#include <QProgressBar>
#include <QTreeWidget>
#include <string>

namespace kestro {

enum ItemRole {
    kTextRole = Qt::UserRole + 1,  // QByteArray: the item's text in Shift-JIS
    kHandleRole,                   // qlonglong: the header tree item's handle (never 0)
    kNormalImageRole,              // int: header tree image index, normal
    kSelectedImageRole,            // int: header tree image index, selected
};

// int: a part list entry's data, 0 a text part, 1 an HTML part.
inline constexpr int kPartDataRole = Qt::UserRole;

std::string ItemText(const QTreeWidgetItem* item);
void SetItemText(QTreeWidgetItem* item, const std::string& sjis);
bool IsItemBold(const QTreeWidgetItem* item);
void SetItemBold(QTreeWidgetItem* item, bool bold);

// Sets a progress bar's range to 0...n. An empty range shows an empty bar (not Qt's busy
// indicator).
void SetProgressRange(QProgressBar* bar, long n);

// Delivers every event waiting for this thread and returns when none is left.
void PumpMessages();

// The first child of parent (the top level when parent is null) whose text equals text byte for
// byte; null when there is none.
QTreeWidgetItem* FindChildItem(QTreeWidget* tree, const std::string& text, QTreeWidgetItem* parent);

// FindChildItem, or a new child with that text appended after the parent's last child.
QTreeWidgetItem* FindOrInsertItem(QTreeWidget* tree, const std::string& text,
                                  QTreeWidgetItem* parent);
// A new child with that text appended after the parent's last child, for a caller that knows
// the parent has none with that text.
QTreeWidgetItem* InsertItem(QTreeWidget* tree, const std::string& text, QTreeWidgetItem* parent);

}  // namespace kestro
