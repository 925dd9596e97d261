#pragma once
// "期限切れの設定": the expiry limits of section "EXPIRE" (headers kept for N days, the newest K
// headers kept, cached articles kept for M days), either for the current group (its header.ini,
// key by key over the default; an empty field follows the default) or for every group (the
// default in kestro.ini; empty or 0: never). The two sets are edited side by side through the
// radio buttons; OK checks every field (a whole number up to its limit) and writes the keys that
// changed, nothing before.
#include <QDialog>
#include <array>
#include <filesystem>

#include "kestro/store/GroupFiles.h"

class QLabel;
class QLineEdit;
class QRadioButton;

class CExpiryDlg : public QDialog {
    Q_OBJECT
public:
    // group without a group name: none is chosen, only the default can be set.
    CExpiryDlg(std::filesystem::path kestroIni, store::GroupFiles group, QWidget* parent = nullptr);

    QRadioButton* m_radGroup = nullptr;    // "ctlExpireGroup": the current group
    QRadioButton* m_radAll = nullptr;      // "ctlExpireAll": every group (the default)
    QLineEdit* m_edtHeaderDays = nullptr;  // "ctlHeaderDays"  (HEADERDAYS)
    QLineEdit* m_edtMaxHeaders = nullptr;  // "ctlMaxHeaders"  (MAXHEADERS)
    QLineEdit* m_edtCacheDays = nullptr;   // "ctlCacheDays"   (CACHEDAYS)

public slots:
    void accept() override;

private:
    enum Scope { Group, All };
    using Values = std::array<QString, 3>;  // in the order of Fields()

    std::array<QLineEdit*, 3> Fields() const;
    std::filesystem::path IniOf(Scope scope) const;
    void ShowScope(Scope scope);  // keeps what the fields hold, then shows scope's values
    void FillFields();            // the values of the scope shown, and what empty means there

    std::filesystem::path m_kestroIni;
    store::GroupFiles m_group;
    std::array<Values, 2> m_read;    // as the files hold them
    std::array<Values, 2> m_edited;  // as the user left them
    Scope m_shown = All;
};
