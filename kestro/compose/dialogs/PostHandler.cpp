// "投稿": the article assembled from the dialog's fields and posted by compose::CArticlePost,
// with this dialog's status line and event pump. While it runs the dialog cannot end: Escape and
// the close box are carried out when the post has ended.
#include <QCheckBox>
#include <functional>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>

#include "kestro/compose/ArticlePost.h"
#include "kestro/compose/Outbox.h"
#include "kestro/compose/PostCheck.h"
#include "kestro/compose/ReplySetup.h"
#include "kestro/compose/dialogs/CPostDlg.h"
#include "kestro/personal/Environment.h"
#include "kestro/widgets/QtText.h"
#include "textcodec/CTextConverter.h"

using namespace kestro;

namespace {

// Lets CArticlePost write to the dialog's status line and keep the dialog's events running while
// it works.
class CDialogPostView : public compose::IPostView {
public:
    explicit CDialogPostView(CPostDlg& dlg) : m_dlg(dlg) {}
    void SetStatusText(const std::string& text) override {
        m_dlg.m_stcStatus->setText(FromSjis(text));
    }
    // Runs pending events, so the status line repaints and Escape or the close box reach OnCancel,
    // which only notes them while m_bPosting is set. "投稿" is disabled meanwhile, and OnOK also
    // returns at once while posting.
    void PumpMessages() override { QCoreApplication::processEvents(QEventLoop::AllEvents); }

private:
    CPostDlg& m_dlg;
};

}  // namespace

bool CPostDlg::CheckJisFields(const std::string& strSubject, const std::string& strBody,
                              compose::ArticleCharset& charset) {
    // This is the answer when every character fits or when the user picks ISO-2022-JP.
    charset = compose::ArticleCharset::Iso2022Jp;
    // The name and signature are read from the settings, because they go into the article too.
    const personal::Environment env = personal::ReadEnvironment(m_strSettingsPath);
    const struct {
        QString what;
        const std::string& text;
        // The name and signature entries have no field, since they are not edited in this dialog.
        QWidget* field;
    } fields[] = {{QStringLiteral("タイトル"), strSubject, m_edtSubject},
                  {QStringLiteral("本文"), strBody, m_edtBody},
                  {QStringLiteral("名前"), env.strName, nullptr},
                  {QStringLiteral("署名"), env.strSignature, nullptr}};
    QStringList named;
    QWidget* focus = nullptr;
    for (const auto& f : fields) {
        QStringList chars;
        // Each character is shown decoded: a body with two such characters gives the line "本文："
        // followed by the two, separated by a blank.
        for (const textcodec::NonJisCharacter& c : CTextConverter::FindNonJisCharacters(f.text))
            chars << FromSjis(c.strSjis);
        if (chars.isEmpty()) continue;
        named << QStringLiteral("%1： %2").arg(f.what, chars.join(u' '));
        // Only the subject and the body have a field, so when only the name or the signature
        // fails, no focus is moved.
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
        // No keeps ISO-2022-JP, and the characters missing from it go as the geta mark.
        return true;
    // Cancel, Escape and the close box all return to the dialog, at the first failing field.
    default:
        if (focus) focus->setFocus();
        return false;
    }
}

namespace {

// One finding of the check: true to go on (after the offered change, when the user took it).
// offer: the text of the button that makes the change; empty when there is none.
bool AskToPostThrough(QWidget* parent, const QString& text, const QString& offer,
                      const std::function<void()>& change) {
    // The Yes button exists only when there is an offer, so change is called only then; without an
    // offer the box shows just "そのまま投稿" and Cancel.
    QMessageBox box(QMessageBox::Warning, AppTitle(), text,
                    (offer.isEmpty() ? QMessageBox::NoButton : QMessageBox::Yes) |
                        QMessageBox::Ok | QMessageBox::Cancel,
                    parent);
    box.button(QMessageBox::Ok)->setText(QStringLiteral("そのまま投稿"));
    if (!offer.isEmpty()) {
        box.button(QMessageBox::Yes)->setText(offer);
        // When a change is offered, it is the default answer.
        box.setDefaultButton(QMessageBox::Yes);
    }
    switch (box.exec()) {
    case QMessageBox::Yes:
        // The change runs before true is returned, so the checks after it see the changed text.
        change();
        return true;
    case QMessageBox::Ok:
        return true;
    default:
        // Cancel or Escape means staying in the dialog.
        return false;
    }
}

// Half-width katakana made full width (with their sound marks joined), the rest as it is.
QString FullWidthKatakana(const QString& text) {
    QString out;
    QString run;
    auto flush = [&] {
        // NFKC turns a run into full width and joins a kana with the sound mark after it, so "ｶﾞ"
        // becomes "ガ", not "カ゛".
        out += run.normalized(QString::NormalizationForm_KC);
        run.clear();
    };
    for (QChar c : text) {
        // U+FF61 to U+FF9F are the half-width katakana, their punctuation and the sound marks.
        if (c.unicode() >= 0xff61 && c.unicode() <= 0xff9f) {
            run += c;
        } else {
            // Only these runs are normalized, so other characters that NFKC would also change,
            // such as full-width Latin letters, stay as typed.
            flush();
            out += c;
        }
    }
    flush();
    return out;
}

}  // namespace

QString CPostDlg::OutboxNote() {
    return QStringLiteral("\n\n記事は送信待ちに保存しました。グループの一覧のメニューの"
                          "「送信待ちの記事を送る」か、次の投稿のあとで送ります。");
}

bool CPostDlg::CheckBeforePost() {
    // With the setting off, every check is skipped and the post goes on.
    if (!compose::CheckBeforePostIsOn(m_strSettingsPath)) return true;
    const std::string subject = ToSjis(m_edtSubject->text());
    const std::string body = ToSjisLines(m_edtBody->toPlainText());
    // The subject and body are checked together; in Shift-JIS a half-width katakana is one byte
    // from 0xA1 to 0xDF.
    if (compose::HasHalfWidthKatakana(subject + body) &&
        !AskToPostThrough(this,
                          QStringLiteral("半角カナがあります。ISO-2022-JP の記事では読めないことが"
                                         "あります。"),
                          QStringLiteral("全角にする"), [this] {
                              m_edtSubject->setText(FullWidthKatakana(m_edtSubject->text()));
                              m_edtBody->setPlainText(FullWidthKatakana(m_edtBody->toPlainText()));
                          }))
        return false;
    // The body is read again, so a katakana change made above counts here. A double-byte character
    // takes two columns: a line of 40 full-width characters is 80 columns, which is over 76.
    if (const int wide = compose::CountWideLines(ToSjisLines(m_edtBody->toPlainText())); wide > 0 &&
        !AskToPostThrough(this,
                          QStringLiteral("%1 桁を超える行が %2 行あります。")
                              .arg(compose::kMaxLineColumns)
                              .arg(wide),
                          QStringLiteral("折り返す"), [this] {
                              // Breaks each wide line after the last blank that fits, or at 76
                              // columns, as one undo step.
                              ReplaceBody(compose::WrapLines(ToSjisLines(m_edtBody->toPlainText())));
                          }))
        return false;
    // No change is offered for the signature, since this dialog has no field for it.
    const personal::Environment env = personal::ReadEnvironment(m_strSettingsPath);
    // A last line without a line end counts, so "a", CR LF, "b" is two lines; five lines or more
    // trip this check.
    if (const int lines = compose::CountLines(env.strSignature);
        lines > compose::kMaxSignatureLines &&
        !AskToPostThrough(this,
                          QStringLiteral("署名が %1 行あります（%2 行までにしてください）。")
                              .arg(lines)
                              .arg(compose::kMaxSignatureLines),
                          {}, {}))
        return false;
    // The groups are counted as they will be posted: "a,b,c,d,e,f" is six, which is over five.
    if (const std::size_t groups = compose::SplitGroups(GatherDraft().strGroup).size();
        groups > compose::kMaxCrosspostGroups &&
        !AskToPostThrough(this,
                          QStringLiteral("%1 個のグループにクロスポストします（%2 個までにして"
                                         "ください）。")
                              .arg(groups)
                              .arg(compose::kMaxCrosspostGroups),
                          {}, {}))
        return false;
    return true;
}

bool CPostDlg::CheckFollowupTo(const std::string& strGroups) {
    const std::vector<std::string> groups = compose::SplitGroups(strGroups);
    // Only a crosspost with an empty Followup-To field asks; a single group, or a Followup-To
    // already typed, goes straight on.
    if (groups.size() < 2 || !m_edtFollowupTo->text().trimmed().isEmpty()) return true;
    const QString first = FromSjis(groups.front());
    QMessageBox box(QMessageBox::Question, AppTitle(),
                    QStringLiteral("複数のグループに投稿します。フォローアップ先を設定しますか？"),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, this);
    // For "fj.a,fj.b" the button reads "「fj.a」に設定".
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
        // Cancel or Escape means staying in the dialog, with the focus in the Followup-To field.
        m_edtFollowupTo->setFocus();
        return false;
    }
}

void CPostDlg::EnablePostButtons(bool bEnable) {
    // Only these four buttons change; the preview, tag and HTML controls stay usable.
    for (QPushButton* button : {m_btnOK, m_btnCancel, m_btnTempSave, m_btnTempLoad})
        button->setEnabled(bEnable);
}

void CPostDlg::OnOK() {
    // CheckBeforePost may change the subject and body, so the draft is gathered only after it.
    if (m_bPosting || !CheckSjisFields() || !CheckBeforePost()) return;
    const compose::Draft draft = GatherDraft();
    compose::ArticleCharset charset = compose::ArticleCharset::Iso2022Jp;
    if (!CheckJisFields(draft.strSubject, draft.strBody, charset)) return;
    if (!CheckFollowupTo(draft.strGroup)) return;
    QMessageBox confirm(QMessageBox::Question, QStringLiteral("記事投稿"),
                        QStringLiteral("投稿してもよろしいですか？"),
                        QMessageBox::Ok | QMessageBox::Cancel, this);
    // This is a last confirmation; any answer but OK stays in the dialog with nothing sent.
    if (confirm.exec() != QMessageBox::Ok) return;

    // From here until the post ends, closing is deferred and these buttons are disabled.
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
    // Blanks are dropped: " fj.a , fj.b " gives "fj.a,fj.b".
    request.strFollowupTo = ToSjis(m_edtFollowupTo->text().simplified().remove(u' '));
    request.strSupersedes = m_strSupersedes;
    request.strTargetFrom = m_strTargetFrom;
    // The view and the post live only for this call; Run returns when the post has ended.
    CDialogPostView view(*this);
    compose::CArticlePost post(view);
    std::string message;
    const compose::PostResult result = post.Run(request, message);
    // Every try of this article goes with the same Message-ID: a server that took an earlier
    // one refuses the next as a duplicate.
    m_strMessageId = post.MessageId();
    EnablePostButtons(true);
    m_bPosting = false;

    // The outbox copy left by an earlier failed try is removed once the article is posted.
    if (result == compose::PostResult::Posted) {
        if (!m_outboxFile.empty()) compose::RemoveOutboxPost(m_outboxFile);
        if (!message.empty()) ShowMessage(this, FromSjis(message));
        m_pszReferences.clear();
        QDialog::accept();
        return;
    }
    if (post.Unreached()) {
        // Kept with everything written, under the Message-ID of this try: it waits in the outbox
        // however the dialog ends; a later try from here replaces it there.
        request.strMessageId = m_strMessageId;
        // The outbox lives under the folder of the settings file.
        const std::filesystem::path workDir = std::filesystem::path(m_strSettingsPath).parent_path();
        // The first unreached try saves a new outbox file and remembers it, and later tries
        // rewrite that file. When saving fails, kept is false and no note is added.
        const bool kept = m_outboxFile.empty()
                              ? !(m_outboxFile = compose::SaveToOutbox(workDir, request)).empty()
                              : compose::UpdateOutboxPost(m_outboxFile, request);
        if (kept) message += ToSjis(OutboxNote());
    }
    if (!message.empty()) ShowMessage(this, FromSjis(message));
    // The focus goes to the subject field that was found empty.
    if (result == compose::PostResult::SubjectEmpty) m_edtSubject->setFocus();
    // An Escape or close-box press made while posting is carried out now, with m_bPosting already
    // cleared so that OnCancel closes the dialog.
    if (m_bCloseAsked) {
        m_bCloseAsked = false;
        OnCancel();
    }
}
