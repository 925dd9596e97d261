/*
 * Keeps each tree item's Shift-JIS text as a byte array under kTextRole beside its decoded label,
 * so lookups compare the exact bytes and not the decoded text; also holds the progress bar and
 * event pump helpers.
 */
#include "kestro/widgets/TreeItems.h"

#include <QCoreApplication>
#include <algorithm>
#include <limits>

#include "kestro/widgets/QtText.h"

namespace kestro {

std::string ItemText(const QTreeWidgetItem* item) {
    if (!item) return {};
    // A null item, or one with no kTextRole data, gives an empty string.
    const QByteArray bytes = item->data(0, kTextRole).toByteArray();
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

void SetItemText(QTreeWidgetItem* item, const std::string& sjis) {
    // The stored bytes and the shown label are set together here; setting either one elsewhere
    // lets them differ.
    item->setData(0, kTextRole, QByteArray(sjis.data(), qsizetype(sjis.size())));
    item->setText(0, FromSjis(sjis));
}

// A null item counts as not bold.
bool IsItemBold(const QTreeWidgetItem* item) { return item && item->font(0).bold(); }

void SetItemBold(QTreeWidgetItem* item, bool bold) {
    QFont font = item->font(0);
    // A font that already matches is left alone, so no item change is signalled.
    if (font.bold() == bold) return;
    font.setBold(bold);
    item->setFont(0, font);
}

void SetProgressRange(QProgressBar* bar, long n) {
    // Clamped to 1 through the int maximum: a 0..0 range would make Qt show its busy indicator,
    // and a long above the int maximum would not fit. For example, n = 0 gives the range 0..1 with
    // value 0, an empty bar.
    const long top = std::clamp(n, 1L, long(std::numeric_limits<int>::max()));
    bar->setRange(0, int(top));
    // The value is reset only for an empty range; otherwise it stays as it was.
    if (n <= 0) bar->setValue(0);
}

// Events run re-entrantly here, so any handler, user input included, may run before this returns.
void PumpMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

QTreeWidgetItem* FindChildItem(QTreeWidget* tree, const std::string& text,
                               QTreeWidgetItem* parent) {
    const QByteArray wanted(text.data(), qsizetype(text.size()));
    // A null parent means the top level, and tree must then be non-null.
    const int count = parent ? parent->childCount() : tree->topLevelItemCount();
    for (int i = 0; i < count; ++i) {
        QTreeWidgetItem* child = parent ? parent->child(i) : tree->topLevelItem(i);
        // Comparison is byte for byte, so texts that decode the same but differ in bytes count as
        // different items.
        if (child->data(0, kTextRole).toByteArray() == wanted) return child;
    }
    return nullptr;
}

QTreeWidgetItem* FindOrInsertItem(QTreeWidget* tree, const std::string& text,
                                  QTreeWidgetItem* parent) {
    if (QTreeWidgetItem* found = FindChildItem(tree, text, parent)) return found;
    return InsertItem(tree, text, parent);
}

QTreeWidgetItem* InsertItem(QTreeWidget* tree, const std::string& text, QTreeWidgetItem* parent) {
    auto* item = new QTreeWidgetItem;
    SetItemText(item, text);
    if (parent)
        parent->addChild(item);
    else
        tree->addTopLevelItem(item);
    return item;
}

}  // namespace kestro
