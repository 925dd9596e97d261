/*
 * Builds the environment dialog with fixed dialog-unit geometry, fills its three boxes from the
 * ini file the first time it is shown, and keeps "設定" enabled only while the name and e-mail boxes
 * both hold text. On accept, each box is checked for Shift-JIS convertibility in screen order, and
 * the three values are written back together. CheckIdentity puts this dialog in front of a command
 * whenever the ini file has no identity yet.
 */
#include "kestro/personal/dialogs/CEnvDlg.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "kestro/personal/Environment.h"
#include "kestro/widgets/DialogTemplate.h"
#include "kestro/widgets/DialogUnits.h"
#include "kestro/widgets/QtText.h"
#include "platform/qt/SjisText.h"

using namespace kestro;

CEnvDlg::CEnvDlg(QWidget* parent) : QDialog(parent) {
    SetUpTemplateDialog(this, QStringLiteral("環境設定"), 10);
    const DialogUnits du(font());
    setFixedSize(du.Size(227, 122));

    // The labels are owned by the dialog and are not kept in members, because nothing changes them
    // later.
    auto label = [&](const QString& text, QRect r) { (new QLabel(text, this))->setGeometry(r); };
    label(QStringLiteral("名前"), du.Rect(7, 10, 52, 8));
    m_edtName = new QLineEdit(this);
    m_edtName->setObjectName(QStringLiteral("ctl1013"));
    m_edtName->setGeometry(du.Rect(60, 7, 160, 14));
    label(QStringLiteral("メールアドレス"), du.Rect(7, 28, 52, 8));
    m_edtEmail = new QLineEdit(this);
    m_edtEmail->setObjectName(QStringLiteral("ctl1001"));
    m_edtEmail->setGeometry(du.Rect(60, 25, 160, 14));
    label(QStringLiteral("署名"), du.Rect(7, 46, 52, 8));
    m_edtSignature = new QPlainTextEdit(this);
    m_edtSignature->setObjectName(QStringLiteral("ctl1014"));
    m_edtSignature->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Tab moves the focus on to the buttons instead of typing a tab character into the signature.
    m_edtSignature->setTabChangesFocus(true);
    m_edtSignature->setGeometry(du.Rect(60, 43, 160, 52));

    m_btnCancel = new QPushButton(QStringLiteral("ｷｬﾝｾﾙ"), this);
    m_btnCancel->setObjectName(QStringLiteral("ctl2"));
    m_btnCancel->setAutoDefault(false);
    m_btnCancel->setGeometry(du.Rect(116, 101, 50, 14));
    m_btnOK = new QPushButton(QStringLiteral("設定"), this);
    m_btnOK->setObjectName(QStringLiteral("ctl1"));
    m_btnOK->setDefault(true);
    m_btnOK->setGeometry(du.Rect(170, 101, 50, 14));

    connect(m_edtName, &QLineEdit::textChanged, this, &CEnvDlg::OnChangeIdentity);
    connect(m_edtEmail, &QLineEdit::textChanged, this, &CEnvDlg::OnChangeIdentity);
    connect(m_btnOK, &QPushButton::clicked, this, &CEnvDlg::accept);
    connect(m_btnCancel, &QPushButton::clicked, this, &CEnvDlg::reject);
    // Loading waits for the first show because the opener sets m_strIniPath only after
    // construction, as CheckIdentity does.
    AtFirstShow(this, [this] { OnInitDialog(); });
}

void CEnvDlg::OnInitDialog() {
    // The button starts disabled, and setText re-enables it through textChanged and
    // OnChangeIdentity. If the ini file holds an empty name, setText on the still-empty box emits
    // nothing, so the button stays off.
    m_btnOK->setEnabled(false);
    const personal::Environment env = personal::ReadEnvironment(m_strIniPath);
    m_edtName->setText(FromSjis(env.strName));
    m_edtEmail->setText(FromSjis(env.strEmail));
    m_edtSignature->setPlainText(FromSjisLines(env.strSignature));
}

void CEnvDlg::OnChangeIdentity() {
    m_btnOK->setEnabled(!m_edtName->text().isEmpty() && !m_edtEmail->text().isEmpty());
}

void CEnvDlg::accept() {
    // This guard holds the enabling rule for every route that reaches accept, not only a click on
    // the button.
    if (!m_btnOK->isEnabled()) return;
    const QString name = m_edtName->text();
    const QString email = m_edtEmail->text();
    const QString signature = m_edtSignature->toPlainText();
    using platform::qt::CheckSjisConvertible;
    // The first box that fails takes the focus, and nothing is written until all three pass.
    if (!CheckSjisConvertible(this, name, QStringLiteral("名前"))) {
        m_edtName->setFocus();
        return;
    }
    if (!CheckSjisConvertible(this, email, QStringLiteral("メールアドレス"))) {
        m_edtEmail->setFocus();
        return;
    }
    if (!CheckSjisConvertible(this, signature, QStringLiteral("署名"))) {
        m_edtSignature->setFocus();
        return;
    }
    // The signature is stored with the Lines conversion so that it mirrors FromSjisLines on load.
    const personal::Environment env{ToSjis(name), ToSjis(email), ToSjisLines(signature)};
    // When the write fails, the dialog stays open with the user's text intact, and the message
    // names the file.
    if (!personal::WriteEnvironment(m_strIniPath, env)) {
        ShowMessage(this, QStringLiteral("環境設定を保存できませんでした。\n%1")
                              .arg(QFile::decodeName(QByteArray::fromStdString(m_strIniPath))));
        return;
    }
    QDialog::accept();
}

bool CheckIdentity(QWidget* parent, const std::string& iniPath) {
    if (personal::HasIdentity(iniPath)) return true;
    ShowMessage(parent, QStringLiteral("環境設定を行ってください"));
    CEnvDlg dlg(parent);
    dlg.m_strIniPath = iniPath;
    // The dialog's result is ignored: even a successful save still gives false, so the command
    // must be started again.
    dlg.exec();
    return false;
}
