// "投稿": the article assembled from the dialog's fields and posted by compose::CArticlePost,
// with this dialog's status line and event pump. While it runs the dialog cannot end: Escape and
// the close box are carried out when the post has ended.
#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>

#include "kestro/compose/ArticlePost.h"
#include "kestro/compose/ReplySetup.h"
#include "kestro/compose/dialogs/CPostDlg.h"
#include "kestro/personal/Environment.h"
#include "kestro/widgets/QtText.h"
#include "textcodec/CTextConverter.h"

using namespace kestro;

namespace {

class CDialogPostView : public compose::IPostView {
public:
    explicit CDialogPostView(CPostDlg& dlg) : m_dlg(dlg) {}
    void SetStatusText(const std::string& text) override {
        m_dlg.m_stcStatus->setText(FromSjis(text));
    }
    void PumpMessages() override { QCoreApplication::processEvents(QEventLoop::AllEvents); }

private:
    CPostDlg& m_dlg;
};

}  // namespace

bool CPostDlg::CheckJisFields(const std::string& strSubject, const std::string& strBody,
                              compose::ArticleCharset& charset) {
    charset = compose::ArticleCharset::Iso2022Jp;
    const personal::Environment env = personal::ReadEnvironment(m_strSettingsPath);
    const struct {
        QString what;
        const std::string& text;
        QWidget* field;
    } fields[] = {{QStringLiteral("タイトル"), strSubject, m_edtSubject},
                  {QStringLiteral("本文"), strBody, m_edtBody},
                  {QStringLiteral("名前"), env.strName, nullptr},
                  {QStringLiteral("署名"), env.strSignature, nullptr}};
    QStringList named;
    QWidget* focus = nullptr;
    for (const auto& f : fields) {
        QStringList chars;
        for (const textcodec::NonJisCharacter& c : CTextConverter::FindNonJisCharacters(f.text))
            chars << FromSjis(c.strSjis);
        if (chars.isEmpty()) continue;
        named << QStringLiteral("%1： %2").arg(f.what, chars.join(u' '));
        if (!focus) focus = f.field;
    }
    if (named.isEmpty()) return true;
    QMessageBox box(
        QMessageBox::Warning, AppTitle(),
        QStringLiteral("次の文字は ISO-2022-JP（JIS X 0208）にないため、ISO-2022-JP で送ると "
                       "〓 に置き換わります。\n\n%1\n\n"
                       "UTF-8 で送ると、どの文字もそのまま届きます（UTF-8 を読めない"
                       "ニュースリーダーもあります）。UTF-8 で投稿しますか？")
            .arg(named.join(u'\n')),
        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, this);
    box.button(QMessageBox::Yes)->setText(QStringLiteral("UTF-8 で投稿"));
    box.button(QMessageBox::No)->setText(QStringLiteral("ISO-2022-JP で投稿"));
    box.setDefaultButton(QMessageBox::Yes);  // the answer that keeps every character
    switch (box.exec()) {
    case QMessageBox::Yes:
        charset = compose::ArticleCharset::Utf8;
        return true;
    case QMessageBox::No:
        return true;
    default:
        if (focus) focus->setFocus();
        return false;
    }
}

bool CPostDlg::CheckFollowupTo(const std::string& strGroups) {
    const std::vector<std::string> groups = compose::SplitGroups(strGroups);
    if (groups.size() < 2 || !m_edtFollowupTo->text().trimmed().isEmpty()) return true;
    const QString first = FromSjis(groups.front());
    QMessageBox box(QMessageBox::Question, AppTitle(),
                    QStringLiteral("複数のグループに投稿します。フォローアップ先を設定しますか？"),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, this);
    box.button(QMessageBox::Yes)->setText(QStringLiteral("「%1」に設定").arg(first));
    box.button(QMessageBox::No)->setText(QStringLiteral("設定しない"));
    box.setDefaultButton(QMessageBox::Yes);
    switch (box.exec()) {
    case QMessageBox::Yes:
        m_edtFollowupTo->setText(first);
        return true;
    case QMessageBox::No:
        return true;
    default:
        m_edtFollowupTo->setFocus();
        return false;
    }
}

void CPostDlg::EnablePostButtons(bool bEnable) {
    for (QPushButton* button : {m_btnOK, m_btnCancel, m_btnTempSave, m_btnTempLoad})
        button->setEnabled(bEnable);
}

void CPostDlg::OnOK() {
    if (m_bPosting || !CheckSjisFields()) return;
    const compose::Draft draft = GatherDraft();
    compose::ArticleCharset charset = compose::ArticleCharset::Iso2022Jp;
    if (!CheckJisFields(draft.strSubject, draft.strBody, charset)) return;
    if (!CheckFollowupTo(draft.strGroup)) return;
    QMessageBox confirm(QMessageBox::Question, QStringLiteral("記事投稿"),
                        QStringLiteral("投稿してもよろしいですか？"),
                        QMessageBox::Ok | QMessageBox::Cancel, this);
    if (confirm.exec() != QMessageBox::Ok) return;

    m_bPosting = true;
    EnablePostButtons(false);
    compose::PostRequest request;
    request.strServer = draft.strServer;
    request.strGroup = draft.strGroup;
    request.strSubject = draft.strSubject;
    request.strBody = draft.strBody;
    request.strReferences = m_pszReferences;
    request.bHtml = m_chkHtmlHeader->isChecked();
    request.settingsPath = m_strSettingsPath;
    request.charset = charset;
    request.strMessageId = m_strMessageId;
    request.strFollowupTo = ToSjis(m_edtFollowupTo->text().simplified().remove(u' '));
    request.strSupersedes = m_strSupersedes;
    request.strTargetFrom = m_strTargetFrom;
    CDialogPostView view(*this);
    compose::CArticlePost post(view);
    std::string message;
    const compose::PostResult result = post.Run(request, message);
    // Every try of this article goes with the same Message-ID: a server that took an earlier
    // one refuses the next as a duplicate.
    m_strMessageId = post.MessageId();
    EnablePostButtons(true);
    m_bPosting = false;

    if (result == compose::PostResult::Posted) {
        if (!message.empty()) ShowMessage(this, FromSjis(message));
        m_pszReferences.clear();
        QDialog::accept();
        return;
    }
    if (!message.empty()) ShowMessage(this, FromSjis(message));
    if (result == compose::PostResult::SubjectEmpty) m_edtSubject->setFocus();
    if (m_bCloseAsked) {
        m_bCloseAsked = false;
        OnCancel();
    }
}
