/*
 * Builds the address book dialog by hand in dialog units: the server tree on the left, a read-only
 * name box, a bold check box and one box per detail column on the right, and the buttons below.
 * The tree is filled from CAddressEntries at first show and after every save; each entry item
 * carries its row position, which selecting the item uses to read the row into the boxes and Save
 * uses to write them back. Save first checks that every detail box converts to Shift-JIS, then
 * shows the values actually stored.
 */
#include "kestro/personal/dialogs/CAddressDlg.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QTreeWidget>

#include "kestro/widgets/DialogTemplate.h"
#include "kestro/widgets/DialogUnits.h"
#include "kestro/widgets/GrowingDialog.h"
#include "kestro/widgets/QtText.h"
#include "kestro/widgets/TreeItems.h"
#include "platform/qt/SjisText.h"

using namespace kestro;

namespace {

// Example: Id(1013) is "ctl1013".
QString Id(int id) { return QStringLiteral("ctl%1").arg(id); }

// The boxes of the edited columns in personal::DetailFieldNames() order, which is also their
// order on screen. The box labelled "携帯番号" holds the column "FAX" and the one labelled "ＦＡＸ"
// the column "携帯": every stored address book has them so.
struct DetailBox {
    int id;
    const char* label;  // UTF-8
    int width;          // dialog units
};
// Entry i feeds DetailFieldNames()[i], so the order cannot change without changing which column a
// box writes; only the postal code box is narrower, at 40 units.
constexpr DetailBox kDetailBoxes[personal::kDetailCount] = {
    {1013, "本名", 109},       {1014, "〒", 40},        {1015, "住所", 109},
    {1016, "アパート名", 109}, {1017, "電話番号", 109}, {1023, "携帯番号", 109},
    {1024, "ＦＡＸ", 109},     {1025, "ﾎｰﾑﾍﾟｰｼﾞ", 109}, {1026, "ｺﾒﾝﾄ1", 109},
    {1027, "ｺﾒﾝﾄ2", 109},      {1028, "ｺﾒﾝﾄ3", 109},    {1029, "ｺﾒﾝﾄ4", 109},
    {1030, "ｺﾒﾝﾄ5", 109},
};

// Layout in dialog units: the tree on the left, a row per box on the right, the buttons below.
constexpr int kLabelX = 162, kLabelWidth = 42, kBoxX = 206, kTop = 7, kRowStep = 15,
              kBoxHeight = 12;

QString SaveFailureText(AddressSaveResult result) {
    // Only NotOpened and NoEntry have reasons of their own; any other result, Refused included,
    // gets the last one.
    const QString reason = result == AddressSaveResult::NotOpened
                               ? QStringLiteral("住所録のデータベースを開けません。")
                           : result == AddressSaveResult::NoEntry
                               ? QStringLiteral("選んだ項目が住所録に見つかりません。")
                               : QStringLiteral("データベースが書き込みを受け付けませんでした。");
    return QStringLiteral("住所録に保存できませんでした。\n") + reason;
}

}  // namespace

CAddressDlg::CAddressDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("addressDialog"));
    SetUpTemplateDialog(this, QStringLiteral("住所録"), 10);
    const DialogUnits du(font());
    resize(du.Size(321, 236));  // the first size, and the smallest

    m_treeEntries = new QTreeWidget(this);
    m_treeEntries->setObjectName(Id(1000));
    m_treeEntries->setHeaderHidden(true);
    m_treeEntries->setColumnCount(1);
    m_treeEntries->setRootIsDecorated(true);
    m_treeEntries->setDragEnabled(false);
    m_treeEntries->setSelectionMode(QAbstractItemView::SingleSelection);
    m_treeEntries->setUniformRowHeights(true);
    // The tree ends at x 157, leaving 5 units before the labels at kLabelX.
    m_treeEntries->setGeometry(du.Rect(7, kTop, 150, 222));

    auto label = [&](const QString& text, int row) {
        auto* l = new QLabel(text, this);
        // The 2 units down centre the 10-unit label on its 12-unit box.
        l->setGeometry(du.Rect(kLabelX, kTop + row * kRowStep + 2, kLabelWidth, 10));
    };
    auto box = [&](int id, int row, int width) {
        auto* e = new QLineEdit(this);
        e->setObjectName(Id(id));
        e->setGeometry(du.Rect(kBoxX, kTop + row * kRowStep, width, kBoxHeight));
        return e;
    };

    label(QStringLiteral("ﾆｯｸﾈｰﾑ"), 0);
    m_edtName = box(1001, 0, 60);
    m_edtName->setReadOnly(true);
    m_chkBold = new QCheckBox(QStringLiteral("ＢＯＬＤ"), this);
    m_chkBold->setObjectName(Id(1009));
    // Beside the 60-unit name box, 4 units right of its end.
    m_chkBold->setGeometry(du.Rect(kBoxX + 64, kTop + 1, 45, 10));
    for (std::size_t i = 0; i < personal::kDetailCount; ++i) {
        const DetailBox& spec = kDetailBoxes[i];
        // Details start at row 1 because row 0 holds the name.
        const int row = int(i) + 1;
        label(QString::fromUtf8(spec.label), row);
        m_edtDetails[i] = box(spec.id, row, spec.width);
    }

    const int buttonY = kTop + (int(personal::kDetailCount) + 1) * kRowStep;
    m_btnSave = new QPushButton(QStringLiteral("保存"), this);
    m_btnSave->setObjectName(Id(1002));
    // Save never becomes the default while focused, so Enter presses Close and never saves.
    m_btnSave->setAutoDefault(false);
    m_btnSave->setGeometry(du.Rect(kBoxX, buttonY, 50, 14));
    m_btnClose = new QPushButton(QStringLiteral("閉じる"), this);
    m_btnClose->setObjectName(Id(1));
    m_btnClose->setDefault(true);
    m_btnClose->setGeometry(du.Rect(kBoxX + 59, buttonY, 50, 14));

    // Growing, the tree takes the room; the details beside it keep their place at its right.
    std::vector<std::pair<QWidget*, unsigned>> growing{{m_treeEntries, kWiden | kHeighten}};
    // Taken after every child exists; a widget added after MakeGrowing would not move with the
    // rest.
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child != m_treeEntries) growing.emplace_back(child, kMoveRight);
    MakeGrowing(this, growing);

    connect(m_treeEntries, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current) { OnSelChanged(current); });
    connect(m_btnSave, &QPushButton::clicked, this, &CAddressDlg::OnSave);
    connect(m_btnClose, &QPushButton::clicked, this, &QDialog::accept);
    // FillTree reads m_strMdbPath at first show, not during construction.
    AtFirstShow(this, [this] { FillTree(); });
}

void CAddressDlg::FillTree() {
    // Clearing also clears the current item; OnSelChanged then gets null and the boxes keep their
    // text.
    m_treeEntries->clear();
    const std::vector<AddressServerItem> servers = CAddressEntries(m_strMdbPath).ReadTree();
    QFont bold = m_treeEntries->font();
    bold.setBold(true);
    // Items are built outside the tree and added in one batch per level.
    QList<QTreeWidgetItem*> top;
    top.reserve(qsizetype(servers.size()));
    for (const AddressServerItem& server : servers) {
        auto* serverItem = new QTreeWidgetItem;
        SetItemText(serverItem, server.strHost);
        QList<QTreeWidgetItem*> entries;
        entries.reserve(qsizetype(server.entries.size()));
        for (const AddressEntryItem& entry : server.entries) {
            auto* item = new QTreeWidgetItem;
            SetItemText(item, entry.strAddress);
            // The position stays valid only until the table changes, which is one reason the tree
            // is read again after a save.
            item->setData(0, kPositionRole, qlonglong(entry.nPosition));
            if (entry.bBold) item->setFont(0, bold);
            entries << item;
        }
        serverItem->addChildren(entries);
        top << serverItem;
    }
    m_treeEntries->addTopLevelItems(top);
    // Expanded only after adding, since QTreeWidgetItem::setExpanded needs the item to be in a
    // tree.
    for (QTreeWidgetItem* serverItem : top) serverItem->setExpanded(true);
}

QTreeWidgetItem* CAddressDlg::SelectedEntry() const {
    QTreeWidgetItem* item = m_treeEntries->currentItem();
    // Server items are at the top level; entries are their children.
    return item && item->parent() ? item : nullptr;
}

void CAddressDlg::OnSelChanged(QTreeWidgetItem* current) {
    // Server items, a null item and a failed read all leave the boxes as they were.
    if (!current || !current->parent()) return;
    AddressEntry entry;
    const long position = long(current->data(0, kPositionRole).toLongLong());
    if (!CAddressEntries(m_strMdbPath).ReadEntry(position, entry)) return;
    m_edtName->setText(FromSjis(entry.strName));
    for (std::size_t i = 0; i < personal::kDetailCount; ++i)
        m_edtDetails[i]->setText(FromSjis(entry.details[i]));
    m_chkBold->setChecked(entry.bBold);
}

bool CAddressDlg::BoxesConvertible() {
    QStringList names;
    QString texts;
    QLineEdit* first = nullptr;
    for (std::size_t i = 0; i < personal::kDetailCount; ++i) {
        const QString text = m_edtDetails[i]->text();
        // Every box with a character Shift-JIS cannot hold is named; their texts are joined for
        // one check, and the first such box takes the focus.
        if (platform::qt::UnconvertibleCharacters(text).isEmpty()) continue;
        names << QStringLiteral("「%1」").arg(QString::fromUtf8(kDetailBoxes[i].label));
        texts += text;
        if (!first) first = m_edtDetails[i];
    }
    if (!first) return true;
    platform::qt::CheckSjisConvertible(this, texts, names.join(QString()));
    first->setFocus();
    return false;
}

void CAddressDlg::OnSave() {
    QTreeWidgetItem* item = SelectedEntry();
    // With no entry selected, or any box not convertible, nothing is saved.
    if (!item || !BoxesConvertible()) return;
    AddressEntry entry;
    entry.bBold = m_chkBold->isChecked();
    // The name is not taken from its box; SaveEntry never writes it.
    for (std::size_t i = 0; i < personal::kDetailCount; ++i)
        entry.details[i] = ToSjis(m_edtDetails[i]->text());
    const long position = long(item->data(0, kPositionRole).toLongLong());
    const AddressSaveResult result = CAddressEntries(m_strMdbPath).SaveEntry(position, entry);
    if (result != AddressSaveResult::Saved) {
        ShowMessage(this, SaveFailureText(result));
        return;
    }
    // The boxes show what was stored: a value too long for its column was cut to fit.
    for (std::size_t i = 0; i < personal::kDetailCount; ++i) {
        const QString stored = FromSjis(entry.details[i]);
        // Only changed boxes are set, so boxes that were stored as typed keep their cursor.
        if (m_edtDetails[i]->text() != stored) m_edtDetails[i]->setText(stored);
    }
    // Rebuilds the tree so a changed bold shows; the selection is lost, but the boxes keep the
    // stored values.
    FillTree();
}
