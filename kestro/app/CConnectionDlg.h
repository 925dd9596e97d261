#pragma once
// A news server's connection settings: port, encryption, user name, and whether the password
// may be sent without encryption. Shows and stores the server's section of kestro.ini; the
// password itself is never shown or written here (it lives in the desktop's secret store).
#include <QDialog>
#include <optional>
#include <string>

#include "kestro/nntp/ServerSettings.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

class CConnectionDlg : public QDialog {
    Q_OBJECT
public:
    CConnectionDlg(const std::string& iniPath, const std::string& host, QWidget* parent = nullptr);

    QLineEdit* m_edtPort = nullptr;           // ctl1101, empty: the usual port
    QComboBox* m_cmbEncryption = nullptr;     // ctl1102
    QLineEdit* m_edtUser = nullptr;           // ctl1103
    QCheckBox* m_chkPlainPassword = nullptr;  // ctl1104
    // ctl1105, COMPRESS DEFLATE: checked on, cleared off, the middle state automatic.
    QCheckBox* m_chkCompress = nullptr;

public slots:
    void accept() override;

private:
    std::string m_strIniPath;
    std::string m_strHost;
};

// The login a server asks for: the password of user at host, or, when user is empty, a user
// name and its password.
class CLoginDlg : public QDialog {
    Q_OBJECT
public:
    CLoginDlg(const std::string& host, const std::string& user, QWidget* parent = nullptr);
    nntp::LoginAnswer Answer() const;

    QLineEdit* m_edtUser = nullptr;      // ctl1111, only without a user name
    QLineEdit* m_edtPassword = nullptr;  // ctl1112
};

// Runs CLoginDlg; nothing when the user cancels.
std::optional<nntp::LoginAnswer> AskLogin(QWidget* parent, const std::string& host,
                                          const std::string& user);
