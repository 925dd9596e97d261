#pragma once
// A news server's connection settings: port, encryption, user name, and whether the password
// may be sent without encryption. Shows and stores the server's section of kestro.ini; the
// password itself is never shown or written here (it lives in the desktop's secret store).
#include <QDialog>
#include <string>

class QCheckBox;
class QComboBox;
class QLineEdit;

class CConnectionDlg : public QDialog {
    Q_OBJECT
public:
    CConnectionDlg(const std::string& iniPath, const std::string& host, QWidget* parent = nullptr);

    QLineEdit* m_edtPort = nullptr;        // ctl1101, empty: the usual port
    QComboBox* m_cmbEncryption = nullptr;  // ctl1102
    QLineEdit* m_edtUser = nullptr;        // ctl1103
    QCheckBox* m_chkPlainPassword = nullptr;  // ctl1104

public slots:
    void accept() override;

private:
    std::string m_strIniPath;
    std::string m_strHost;
};
