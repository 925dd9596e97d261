#pragma once
// The address book dialog "住所録" (template 137): the collected senders by server in a tree, the
// selected entry's details in boxes, "保存" writing the boxes back into the entry.
#include <QDialog>
#include <array>
#include <string>

#include "kestro/personal/AddressEntries.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

class CAddressDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAddressDlg(QWidget* parent = nullptr);

    // Refills the tree from the address book: servers sorted, their entries in table order.
    void FillTree();

    // The row position an entry item stands for (the item data).
    static constexpr int kPositionRole = Qt::UserRole;

    std::string m_strMdbPath;  // kestro.mdb, set by the opener
    QTreeWidget* m_treeEntries = nullptr;
    QLineEdit* m_edtName = nullptr;
    QCheckBox* m_chkBold = nullptr;
    // The boxes of the edited columns, in personal::DetailFieldNames() order.
    std::array<QLineEdit*, personal::kDetailCount> m_edtDetails{};
    QPushButton* m_btnSave = nullptr;
    QPushButton* m_btnClose = nullptr;

public slots:
    void OnSelChanged(QTreeWidgetItem* current);
    void OnSave();

private:
    // The selected entry item; null when none is selected or a server item is.
    QTreeWidgetItem* SelectedEntry() const;
    // False (after naming them to the user) when a box holds characters Shift-JIS cannot hold.
    bool BoxesConvertible();
};
