/*
 * Builds the compose dialog's controls and fills them at first show from the members that the post
 * and reply commands set. The tool buttons work on the body: a preview of a temporary file, tag
 * stripping through a plain-text file read back line by line, and saving or loading all fields as
 * a draft file. Read-only fields keep their Shift-JIS bytes in a property, so GatherDraft returns
 * them unchanged. The editable subject, groups and body are encoded from what is shown.
 */
#include "kestro/compose/dialogs/CPostDlg.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <iterator>
#include <system_error>

#include "kestro/compose/BodyFiles.h"
#include "kestro/compose/QuoteStream.h"
#include "kestro/compose/ReplySetup.h"
#include "kestro/compose/dialogs/CHtmlPreviewDlg.h"
#include "kestro/widgets/DialogTemplate.h"
#include "kestro/widgets/DialogUnits.h"
#include "kestro/widgets/GrowingDialog.h"
#include "kestro/widgets/QtText.h"
#include "platform/qt/FileDialogs.h"
#include "platform/qt/SjisText.h"
#include "textcodec/CTextConverter.h"

using namespace kestro;

namespace {

// The read-only fields keep the Shift-JIS text they were given beside the text they show, so it
// comes back byte for byte.
constexpr char kSjisProperty[] = "sjis";

void SetFieldText(QLineEdit* edit, const std::string& sjis) {
    // The property holds the exact bytes, because the shown text passed through ToSjis may not
    // give them back.
    edit->setText(FromSjis(sjis));
    edit->setProperty(kSjisProperty, QByteArray::fromStdString(sjis));
}

std::string FieldText(const QLineEdit* edit) {
    // A field that was never given text has no property and gives an empty string.
    return edit->property(kSjisProperty).toByteArray().toStdString();
}

QString FilePathText(const std::filesystem::path& file) {
    // The path bytes are decoded as a file name, for use in a message.
    return QFile::decodeName(QByteArray::fromStdString(file.string()));
}

// The save and load dialogs: title "Open Text File", text files, starting in the current folder.
// A name typed without an extension gets ".txt".
std::filesystem::path AskFileName(QWidget* parent, bool save) {
    QFileDialog dlg(parent, QStringLiteral("Open Text File"), QDir::currentPath(),
                    QStringLiteral("Text Files (*.txt)"));
    dlg.setObjectName(save ? QStringLiteral("tempSaveDialog") : QStringLiteral("tempLoadDialog"));
    dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dlg.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dlg.setDefaultSuffix(QStringLiteral("txt"));
    dlg.selectFile(save ? QStringLiteral("*.TXT") : QStringLiteral("*.txt"));
    const QStringList chosen = platform::qt::ChooseFiles(dlg);
    // Cancelling the dialog gives an empty path, which every caller takes as nothing chosen.
    if (chosen.isEmpty()) return {};
    // Converts back to the local file-name encoding, the reverse of FilePathText.
    return std::filesystem::path(QFile::encodeName(chosen.front()).toStdString());
}

}  // namespace

CPostDlg::CPostDlg(QWidget* parent) : QDialog(parent) {
    SetUpTemplateDialog(this, QStringLiteral("ニュースを投稿"), 10);
    CreateControls();
}

void CPostDlg::CreateControls() {
    const DialogUnits du(font());
    // Dialog units follow the font, so the whole layout scales with it.
    resize(du.Size(329, 255));  // the first size, and the smallest

    auto label = [&](const QString& text, QRect r) { (new QLabel(text, this))->setGeometry(r); };
    auto edit = [&](int id, QRect r, bool readOnly) {
        auto* e = new QLineEdit(this);
        // Object names are "ctl" and the control number, e.g. "ctl1017" for the subject.
        e->setObjectName(QStringLiteral("ctl%1").arg(id));
        e->setReadOnly(readOnly);
        e->setGeometry(r);
        return e;
    };
    auto button = [&](int id, const QString& text, QRect r) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QStringLiteral("ctl%1").arg(id));
        // A focused button does not become the default, so Enter always goes to "投稿".
        b->setAutoDefault(false);
        b->setGeometry(r);
        return b;
    };

    label(QStringLiteral("サーバー："), du.Rect(7, 9, 46, 8));
    m_edtServer = edit(1013, du.Rect(54, 7, 84, 12), true);
    label(QStringLiteral("ニュースグループ："), du.Rect(142, 9, 66, 8));
    // The groups can be changed and can be several ("a,b"): a crosspost.
    m_edtGroup = edit(1014, du.Rect(208, 7, 62, 12), false);
    label(QStringLiteral("返信元"), du.Rect(7, 24, 46, 8));
    m_edtOrigSubject = edit(1015, du.Rect(54, 22, 124, 12), true);
    m_edtReferences = edit(1016, du.Rect(180, 22, 90, 12), true);
    label(QStringLiteral("タイトル："), du.Rect(7, 39, 46, 8));
    m_edtSubject = edit(1017, du.Rect(54, 37, 216, 12), false);
    label(QStringLiteral("フォローアップ先："), du.Rect(7, 54, 46, 8));
    m_edtFollowupTo = edit(1018, du.Rect(54, 52, 216, 12), false);

    m_btnOK = button(1, QStringLiteral("投稿"), du.Rect(274, 7, 48, 14));
    m_btnOK->setDefault(true);
    m_btnCancel = button(2, QStringLiteral("ｷｬﾝｾﾙ"), du.Rect(274, 24, 48, 14));

    m_btnPreview = button(1002, QStringLiteral("ＨＴＭＬ表示"), du.Rect(7, 67, 54, 14));
    m_btnStripTags = button(1006, QStringLiteral("HTMLタグ削除"), du.Rect(63, 67, 54, 14));
    m_chkHtmlHeader = new QCheckBox(QStringLiteral("ＨＴＭＬヘッダーで送信"), this);
    m_chkHtmlHeader->setObjectName(QStringLiteral("ctl1009"));
    m_chkHtmlHeader->setGeometry(du.Rect(121, 69, 96, 10));
    m_btnTempLoad = button(1011, QStringLiteral("読み込み"), du.Rect(220, 67, 50, 14));
    m_btnTempSave = button(1010, QStringLiteral("一時保存"), du.Rect(272, 67, 50, 14));

    m_edtBody = new QPlainTextEdit(this);
    m_edtBody->setObjectName(QStringLiteral("ctl1030"));
    // With no wrapping, every line is seen as long as it will be sent, which is what the wide-line
    // check counts.
    m_edtBody->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_edtBody->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_edtBody->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab moves the focus out of the body instead of inserting a tab character.
    m_edtBody->setTabChangesFocus(true);
    m_edtBody->setGeometry(du.Rect(7, 84, 315, 152));

    m_stcStatus = new QLabel(this);
    m_stcStatus->setObjectName(QStringLiteral("ctl1032"));
    m_stcStatus->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_stcStatus->setGeometry(du.Rect(7, 239, 315, 10));

    // The order runs from the subject to Followup-To to the body.
    setTabOrder(m_edtSubject, m_edtFollowupTo);
    setTabOrder(m_edtFollowupTo, m_edtBody);

    // Growing, the body takes the room; the buttons at the right keep their corner.
    MakeGrowing(this, {{m_edtBody, kWiden | kHeighten},
                       {m_stcStatus, kMoveDown | kWiden},
                       {m_edtSubject, kWiden},
                       {m_edtFollowupTo, kWiden},
                       {m_btnOK, kMoveRight},
                       {m_btnCancel, kMoveRight},
                       {m_btnTempLoad, kMoveRight},
                       {m_btnTempSave, kMoveRight}});

    connect(m_btnOK, &QPushButton::clicked, this, &CPostDlg::OnOK);
    connect(m_btnCancel, &QPushButton::clicked, this, &CPostDlg::OnCancel);
    connect(m_btnPreview, &QPushButton::clicked, this, &CPostDlg::OnHtmlPreview);
    connect(m_btnStripTags, &QPushButton::clicked, this, &CPostDlg::OnStripTags);
    connect(m_chkHtmlHeader, &QCheckBox::clicked, this, &CPostDlg::OnHtmlHeaderClicked);
    connect(m_btnTempSave, &QPushButton::clicked, this, &CPostDlg::OnTempSave);
    connect(m_btnTempLoad, &QPushButton::clicked, this, &CPostDlg::OnTempLoad);
    // The fields are filled at first show, after the commands have set the members, which they do
    // only after construction.
    AtFirstShow(this, [this] { OnInitDialog(); });
}

void CPostDlg::OnInitDialog() {
    SetFieldText(m_edtServer, m_strServer);
    SetFieldText(m_edtGroup, m_strGroup);
    SetFieldText(m_edtOrigSubject, m_strOrigSubject);
    SetFieldText(m_edtReferences, m_pszReferences);
    // This field is editable, so only its text is set, and the post takes what is shown.
    m_edtFollowupTo->setText(FromSjis(m_strFollowupTo));
    // A replacement starts with its own subject; otherwise the reply subject is used, which is
    // empty for a new article. An original "Hello" shows "Re: Hello".
    m_edtSubject->setText(FromSjis(m_strOrigSubject.empty() && !m_strSubject.empty()
                                       ? m_strSubject
                                       : compose::ReplySubject(m_strOrigSubject)));
    m_edtSubject->setFocus();

    // This must be set before the stream procedure is chosen below: an ".htm" quote comes in as it
    // is, without " > " marks. setChecked does not emit clicked, so no warning appears.
    if (compose::IsHtmlQuoteFile(m_strQuoteFile)) m_chkHtmlHeader->setChecked(true);
    // A body given by the command takes precedence over the quote file.
    if (!m_strBodyText.empty()) {
        m_edtBody->setPlainText(FromSjisLines(m_strBodyText));
        return;
    }
    std::string text;
    // An empty quote path does not open, which leaves the body empty.
    if (compose::StreamIn(
            m_strQuoteFile,
            m_chkHtmlHeader->isChecked() ? compose::HtmlStreamProc : compose::QuoteStreamProc,
            text))
        m_edtBody->setPlainText(FromSjisLines(text));
}

compose::Draft CPostDlg::GatherDraft() const {
    compose::Draft draft;
    draft.strServer = FieldText(m_edtServer);
    // As given, unless the user changed it.
    draft.strGroup = m_edtGroup->text() == FromSjis(FieldText(m_edtGroup)) ? FieldText(m_edtGroup)
                                                                           : ToSjis(m_edtGroup->text());
    draft.strOrigSubject = FieldText(m_edtOrigSubject);
    draft.strReferences = FieldText(m_edtReferences);
    // The subject and body are encoded from what is shown; CheckSjisFields is what names the
    // characters this cannot hold.
    draft.strSubject = ToSjis(m_edtSubject->text());
    draft.strBody = ToSjisLines(m_edtBody->toPlainText());
    return draft;
}

bool CPostDlg::CheckSjisFields() {
    using platform::qt::CheckSjisConvertible;
    // The subject is checked first, and the focus goes to the first field that fails.
    if (!CheckSjisConvertible(this, m_edtSubject->text(), QStringLiteral("タイトル"))) {
        m_edtSubject->setFocus();
        return false;
    }
    if (!CheckSjisConvertible(this, m_edtBody->toPlainText(), QStringLiteral("本文"))) {
        m_edtBody->setFocus();
        return false;
    }
    return true;
}

std::filesystem::path CPostDlg::WriteBodyFile() const {
    return compose::WriteBodyFile(ToSjisLines(m_edtBody->toPlainText()));
}

std::filesystem::path CPostDlg::WritePlainTextFile() const {
    return compose::WritePlainTextFile(ToSjisLines(m_edtBody->toPlainText()));
}

void CPostDlg::ReplaceBody(const std::string& sjisText) {
    // As one edit, so the user can take it back with undo.
    QTextCursor cursor(m_edtBody->document());
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.insertText(FromSjisLines(sjisText));
    cursor.endEditBlock();
}

void CPostDlg::OnHtmlHeaderClicked(bool checked) {
    // Only checking the box asks for confirmation; unchecking is taken as it is. clicked comes
    // only from the user, so checks made in code never ask.
    if (!checked) return;
    QMessageBox box(
        QMessageBox::Warning, QStringLiteral("ＨＴＭＬ形式での送信注意事項"),
        QStringLiteral("ＨＴＭＬ形式で送信すると対応していないニュースリーダーでは表示がおかしく"
                       "なることがありますがよろしいですか？"),
        QMessageBox::Ok | QMessageBox::Cancel, this);
    // Cancel, Escape or closing the box all undo the check.
    if (box.exec() != QMessageBox::Ok) m_chkHtmlHeader->setChecked(false);
}

void CPostDlg::OnHtmlPreview() {
    if (!platform::qt::CheckSjisConvertible(this, m_edtBody->toPlainText(), QStringLiteral("本文")))
        return;
    // The reserved file is removed only after the preview, so its name stays taken while the file
    // with the extension beside it is in use.
    const std::filesystem::path reserved = CTextConverter::GetTempFile();
    if (reserved.empty()) return;
    std::filesystem::path file = reserved;
    // The check box decides how the view shows the file: ".htm" is rendered, ".txt" is shown as
    // plain text.
    file += m_chkHtmlHeader->isChecked() ? ".htm" : ".txt";
    if (compose::WriteTextFile(file, ToSjisLines(m_edtBody->toPlainText()))) {
        // The preview dialog deletes this file when it goes, so it is removed here only when
        // writing failed.
        CHtmlPreviewDlg preview(file.string(), this);
        preview.exec();
    } else {
        std::error_code ec;
        std::filesystem::remove(file, ec);
    }
    std::error_code ec;
    std::filesystem::remove(reserved, ec);
}

void CPostDlg::OnStripTags() {
    if (!platform::qt::CheckSjisConvertible(this, m_edtBody->toPlainText(), QStringLiteral("本文")))
        return;
    // The body is written as plain text and then read back line by line below.
    const std::filesystem::path file = WritePlainTextFile();
    if (file.empty()) return;
    if (!m_strBodyText.empty()) {
        m_edtBody->setPlainText(FromSjisLines(m_strBodyText));
        return;
    }
    std::string text;
    // Each line comes back with CR LF and a break after every "<BR>"; the body changes as one undo
    // step.
    if (compose::StreamIn(file, compose::HtmlStreamProc, text)) ReplaceBody(text);
    std::error_code ec;
    std::filesystem::remove(file, ec);
    // The body is no longer HTML source; setChecked raises no warning here.
    m_chkHtmlHeader->setChecked(false);
}

void CPostDlg::OnTempSave() {
    // The check comes first, so the draft that is written holds no character lost in encoding.
    if (!CheckSjisFields()) return;
    const std::filesystem::path file = AskFileName(this, true);
    if (file.empty()) return;
    if (!compose::WriteDraftFile(file, GatherDraft()))
        ShowMessage(this,
                    QStringLiteral("「%1」に一時保存できませんでした。").arg(FilePathText(file)));
}

void CPostDlg::OnTempLoad() {
    const std::filesystem::path file = AskFileName(this, false);
    compose::LoadedDraft draft;
    // Cancelling, or a file that cannot be read, leaves every field as it is.
    if (file.empty() || !compose::ReadDraftFile(file, draft)) return;
    // Draft fields 0 to 3 go to these read-only fields in this order and field 4 goes to the
    // subject; a field the file lacks keeps its text.
    QLineEdit* const fields[] = {m_edtServer, m_edtGroup, m_edtOrigSubject, m_edtReferences};
    for (std::size_t i = 0; i < std::size(fields); ++i) {
        if (draft.fields[i]) SetFieldText(fields[i], *draft.fields[i]);
    }
    if (draft.fields[4]) m_edtSubject->setText(FromSjis(*draft.fields[4]));
    // The body is always replaced, as one undo step.
    ReplaceBody(draft.strBody);
}

void CPostDlg::OnCancel() {
    // While posting, the close is only noted; OnOK calls this again once the post has ended.
    if (m_bPosting) {
        m_bCloseAsked = true;  // carried out when the post has ended
        return;
    }
    // The references buffer is emptied whenever the dialog ends, both here and after a successful
    // post.
    m_pszReferences.clear();
    QDialog::reject();
}

// Escape and the close box pass through the same posting guard as "ｷｬﾝｾﾙ".
void CPostDlg::reject() { OnCancel(); }
