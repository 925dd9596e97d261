/*
 * Holds two dialogs for a news server. CConnectionDlg edits one host's settings, and CLoginDlg
 * asks for a password, plus a user name when none is known. The connection dialog reads the
 * settings again in accept and overwrites only the fields it shows before writing them back, so
 * the other fields survive. Compression maps to a three-state check box through one table used in
 * both directions. AskLogin runs the login dialog modally and returns its answer only when it is
 * accepted.
 */
#include "kestro/app/CConnectionDlg.h"

#include <algorithm>
#include <utility>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "kestro/nntp/ServerSettings.h"
#include "kestro/widgets/QtText.h"

using namespace kestro;

namespace {

// "OK" (ctl1) and "キャンセル" (ctl2), accepting and rejecting dlg.
QDialogButtonBox* OkCancel(QDialog* dlg) {
    auto* buttons = new QDialogButtonBox(dlg);
    QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("ctl1"));
    QPushButton* cancel =
        buttons->addButton(QStringLiteral("キャンセル"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("ctl2"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, dlg, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dlg, &QDialog::reject);
    return buttons;
}

// The compression setting as the three states of the check box: checked on, cleared off, the
// middle state automatic.
constexpr std::pair<nntp::Compression, Qt::CheckState> kCompressionStates[] = {
    {nntp::Compression::Automatic, Qt::PartiallyChecked},
    {nntp::Compression::On, Qt::Checked},
    {nntp::Compression::Off, Qt::Unchecked},
};

const QString kCompressText = QStringLiteral("サーバーが対応していれば圧縮して通信する");

// The box's text names the automatic state, which a check box cannot show by itself.
void ShowCompressState(QCheckBox* box) {
    // Called once from the constructor and again on every state change, so the label always
    // matches the state shown.
    box->setText(box->checkState() == Qt::PartiallyChecked
                     ? kCompressText + QStringLiteral("（自動: 近くのサーバーとは圧縮しない）")
                     : kCompressText);
}

}  // namespace

CConnectionDlg::CConnectionDlg(const std::string& iniPath, const std::string& host, QWidget* parent)
    : QDialog(parent), m_strIniPath(iniPath), m_strHost(host) {
    setObjectName(QStringLiteral("connectionDialog"));
    setWindowTitle(QStringLiteral("接続設定 - ") + FromSjis(host));
    const nntp::ServerSettings settings = nntp::ReadServerSettings(m_strIniPath, m_strHost);

    m_edtPort = new QLineEdit(this);
    m_edtPort->setObjectName(QStringLiteral("ctl1101"));
    // The validator refuses numbers outside 1..65535, but the field can still be left empty, which
    // accept reads as port 0.
    m_edtPort->setValidator(new QIntValidator(1, 65535, m_edtPort));
    m_edtPort->setPlaceholderText(QStringLiteral("119 / 563"));
    // Port 0 in the settings means unset. The field stays empty so the placeholder shows the usual
    // ports.
    if (settings.nPort != 0) m_edtPort->setText(QString::number(settings.nPort));
    m_cmbEncryption = new QComboBox(this);
    m_cmbEncryption->setObjectName(QStringLiteral("ctl1102"));
    m_cmbEncryption->addItems(
        {QStringLiteral("なし"), QStringLiteral("NNTPS"), QStringLiteral("STARTTLS")});
    // The index is the enum value cast, so the items must stay in the order of nntp::Encryption's
    // values.
    m_cmbEncryption->setCurrentIndex(static_cast<int>(settings.encryption));
    m_edtUser = new QLineEdit(FromSjis(settings.strUser), this);
    m_edtUser->setObjectName(QStringLiteral("ctl1103"));
    m_chkPlainPassword =
        new QCheckBox(QStringLiteral("暗号化しない接続でもパスワードを送る"), this);
    m_chkPlainPassword->setObjectName(QStringLiteral("ctl1104"));
    m_chkPlainPassword->setChecked(settings.bPlainPassword);
    m_chkCompress = new QCheckBox(kCompressText, this);
    m_chkCompress->setObjectName(QStringLiteral("ctl1105"));
    // Three states let the box hold the middle state that stands for Automatic.
    m_chkCompress->setTristate(true);
    m_chkCompress->setToolTip(
        QStringLiteral("チェック: 常に圧縮する　空: 圧縮しない　中間: 自動（応答の速い近くのサーバー"
                       "とは圧縮しない）"));
    // A compression value missing from the table would leave the box in its default unchecked
    // state.
    for (const auto& [compression, state] : kCompressionStates) {
        if (compression == settings.compression) m_chkCompress->setCheckState(state);
    }
    ShowCompressState(m_chkCompress);
    connect(m_chkCompress, &QCheckBox::stateChanged, this,
            [this] { ShowCompressState(m_chkCompress); });

    QDialogButtonBox* buttons = OkCancel(this);

    auto* form = new QFormLayout(this);
    form->addRow(QStringLiteral("ポート"), m_edtPort);
    form->addRow(QStringLiteral("暗号化"), m_cmbEncryption);
    form->addRow(QStringLiteral("ユーザー名"), m_edtUser);
    form->addRow(m_chkPlainPassword);
    form->addRow(m_chkCompress);
    form->addRow(buttons);
}

void CConnectionDlg::accept() {
    // What the dialog does not show (HEADERS) is kept.
    nntp::ServerSettings settings = nntp::ReadServerSettings(m_strIniPath, m_strHost);
    const int port = m_edtPort->text().toInt();
    // toInt gives 0 for an empty or unreadable field, and 0 is stored as the usual port. The range
    // check repeats the validator's bounds.
    settings.nPort = port > 0 && port <= 65535 ? static_cast<unsigned short>(port) : 0;
    settings.encryption =
        static_cast<nntp::Encryption>(std::clamp(m_cmbEncryption->currentIndex(), 0, 2));
    settings.strUser = ToSjis(m_edtUser->text().trimmed());
    settings.bPlainPassword = m_chkPlainPassword->isChecked();
    // This is the reverse lookup through the same table. All three check states have an entry, so
    // compression is always set.
    for (const auto& [compression, state] : kCompressionStates) {
        if (state == m_chkCompress->checkState()) settings.compression = compression;
    }
    nntp::WriteServerSettings(m_strIniPath, m_strHost, settings);
    // The dialog closes with Accepted only after the settings have been written.
    QDialog::accept();
}

CLoginDlg::CLoginDlg(const std::string& host, const std::string& user, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("loginDialog"));
    setWindowTitle(QStringLiteral("ログイン - ") + FromSjis(host));
    auto* form = new QFormLayout(this);
    // With a known user the name is shown as a plain label and m_edtUser stays null, which Answer
    // checks before reading it.
    if (user.empty()) {
        m_edtUser = new QLineEdit(this);
        m_edtUser->setObjectName(QStringLiteral("ctl1111"));
        form->addRow(QStringLiteral("ユーザー名"), m_edtUser);
    } else {
        form->addRow(QStringLiteral("ユーザー名"), new QLabel(FromSjis(user), this));
    }
    m_edtPassword = new QLineEdit(this);
    m_edtPassword->setObjectName(QStringLiteral("ctl1112"));
    m_edtPassword->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("パスワード"), m_edtPassword);

    QDialogButtonBox* buttons = OkCancel(this);
    form->addRow(buttons);
}

nntp::LoginAnswer CLoginDlg::Answer() const {
    nntp::LoginAnswer answer;
    if (m_edtUser) answer.strUser = ToSjis(m_edtUser->text().trimmed());
    // The password is taken as the field's UTF-8 text, not converted with ToSjis as the user name
    // is.
    answer.strPassword = m_edtPassword->text().toStdString();
    return answer;
}

std::optional<nntp::LoginAnswer> AskLogin(QWidget* parent, const std::string& host,
                                          const std::string& user) {
    CLoginDlg dlg(host, user, parent);
    // Any result but Accepted, including closing the window, gives nullopt.
    if (dlg.exec() != QDialog::Accepted) return std::nullopt;
    return dlg.Answer();
}
