#pragma once
// The compose dialog "ニュースを投稿" (template 130): a new article or a reply for the current
// group. The body is plain text (HTML source when "ＨＴＭＬヘッダーで送信" is checked); the
// tool buttons preview it, strip its tags, and save or load all fields in a text file.
#include <QDialog>
#include <filesystem>
#include <string>

#include "kestro/compose/ArticleCharset.h"
#include "kestro/compose/DraftFile.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class CPostDlg : public QDialog {
    Q_OBJECT
public:
    explicit CPostDlg(QWidget* parent = nullptr);

    // Set by the post and reply commands before the dialog runs (Shift-JIS).
    std::string m_strServer;
    std::string m_strGroup;
    std::string m_strOrigSubject;  // empty for a new article
    std::string m_pszReferences;   // the references buffer: empty for a new article
    std::string m_strSettingsPath;
    std::string m_strQuoteFile;  // empty when nothing is quoted
    std::string m_strFollowupTo;  // the Followup-To the article starts with
    // The Message-ID of the article: made by its first try, kept for every later one.
    std::string m_strMessageId;
    // A replacement of the user's own article: the subject and body it starts with, the
    // Message-ID it replaces and the address of that article's From line.
    std::string m_strSubject;
    std::string m_strBodyText;
    std::string m_strSupersedes;
    std::string m_strTargetFrom;

    QLineEdit* m_edtServer = nullptr;       // 1013
    QLineEdit* m_edtGroup = nullptr;        // 1014
    QLineEdit* m_edtOrigSubject = nullptr;  // 1015
    QLineEdit* m_edtReferences = nullptr;   // 1016
    QLineEdit* m_edtSubject = nullptr;      // 1017
    QLineEdit* m_edtFollowupTo = nullptr;   // 1018 "フォローアップ先："
    QPlainTextEdit* m_edtBody = nullptr;    // 1030
    QPushButton* m_btnPreview = nullptr;    // 1002
    QPushButton* m_btnStripTags = nullptr;  // 1006
    QCheckBox* m_chkHtmlHeader = nullptr;   // 1009
    QPushButton* m_btnTempSave = nullptr;   // 1010
    QPushButton* m_btnTempLoad = nullptr;   // 1011
    QPushButton* m_btnOK = nullptr;         // 1 "投稿"
    QPushButton* m_btnCancel = nullptr;     // 2
    QLabel* m_stcStatus = nullptr;          // 1032

    // The six fields on screen in Shift-JIS: the read-only ones as they were put there, the
    // subject and the body (CR LF line ends) as typed.
    compose::Draft GatherDraft() const;
    // Names the characters of the subject and the body that Shift-JIS cannot hold; true when
    // there are none.
    bool CheckSjisFields();
    // Names the characters of the subject, the body, the name and the signature that
    // ISO-2022-JP cannot carry, and asks how to post them: in UTF-8, keeping every one (the
    // default answer), in ISO-2022-JP with the geta mark for them, or not at all. True to go
    // on, with the charset to post in (ISO-2022-JP when every character fits).
    bool CheckJisFields(const std::string& strSubject, const std::string& strBody,
                        compose::ArticleCharset& charset);
    // True while "投稿" sends the article: the dialog does not end before it has.
    bool IsPosting() const { return m_bPosting; }
    // A crosspost without Followup-To: asks to set one (the first group by default). False to
    // stay in the dialog.
    bool CheckFollowupTo(const std::string& strGroups);
    // The check before a post, when the setting has it: each finding a warning the user may
    // post through, some with a change offered. False to stay in the dialog.
    bool CheckBeforePost();
    // Told after the message of a post that could not reach its server.
    static QString OutboxNote();

    // The body in a new temporary file, as typed or as plain text; empty when it could not be
    // written. The caller reads the file and deletes it.
    std::filesystem::path WriteBodyFile() const;
    std::filesystem::path WritePlainTextFile() const;

public slots:
    void OnHtmlHeaderClicked(bool checked);
    void OnHtmlPreview();
    void OnStripTags();
    void OnTempSave();
    void OnTempLoad();
    void OnOK();
    void OnCancel();
    void reject() override;  // Escape and the close box

private:
    void CreateControls();
    void OnInitDialog();
    void ReplaceBody(const std::string& sjisText);
    // "投稿", "ｷｬﾝｾﾙ", "一時保存" and "読み込み".
    void EnablePostButtons(bool bEnable);
    bool m_bPosting = false;
    bool m_bCloseAsked = false;  // Escape or the close box while posting
    std::filesystem::path m_outboxFile;  // this article, kept in the outbox after a failed try
};
