#pragma once
// The environment dialog "環境設定" (template 131): the user's name, e-mail address and
// signature, kept in kestro.ini. "設定" is usable only while both name and address hold text.
#include <QDialog>
#include <string>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class CEnvDlg : public QDialog {
    Q_OBJECT
public:
    explicit CEnvDlg(QWidget* parent = nullptr);

    std::string m_strIniPath;  // set by the opener before the dialog runs
    QLineEdit* m_edtName = nullptr;
    QLineEdit* m_edtEmail = nullptr;
    QPlainTextEdit* m_edtSignature = nullptr;
    QPushButton* m_btnOK = nullptr;
    QPushButton* m_btnCancel = nullptr;

public slots:
    void OnChangeIdentity();  // the enabling rule of "設定"
    void accept() override;   // "設定": saves, and closes once saved

private:
    void OnInitDialog();
};

// The identity check of the post and reply commands: true when a name and an e-mail address are
// set. Otherwise says "環境設定を行ってください", runs the environment dialog and gives false:
// the command ends there.
bool CheckIdentity(QWidget* parent, const std::string& iniPath);
