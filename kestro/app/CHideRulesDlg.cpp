/*
 * Edits the hide rules file as plain text. The constructor loads the bytes, records the encoding
 * and whether the file was unreadable, and fills the editor, decoding Shift-JIS or UTF-8 (skipping
 * a BOM). accept converts the text to Shift-JIS, refuses characters that do not convert and lines
 * the rule parser reports, then writes the text back in the encoding recorded at load.
 */
#include "kestro/app/CHideRulesDlg.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <string_view>

#include "kestro/widgets/DialogTemplate.h"
#include "kestro/widgets/DialogUnits.h"
#include "kestro/widgets/QtText.h"

using namespace kestro;

namespace {

// The lines of a UTF-8 file for the edit control (LF line ends), and back with CR LF.
QString FromUtf8Lines(std::string_view utf8) {
    QString text = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    // CR LF pairs are replaced before lone CRs, so "a\r\nb\rc" becomes "a\nb\nc" rather than
    // having doubled breaks.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

std::string ToUtf8Lines(QString text) {
    // toStdString yields UTF-8, with every LF widened to CR LF.
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return text.toStdString();
}

}  // namespace

CHideRulesDlg::CHideRulesDlg(std::filesystem::path rulesFile, QWidget* parent)
    : QDialog(parent), m_rulesFile(std::move(rulesFile)) {
    setObjectName(QStringLiteral("hideRulesDialog"));
    SetUpTemplateDialog(this, QStringLiteral("非表示の規則"), 9);
    const DialogUnits du(font());
    setFixedSize(du.Size(300, 190));

    auto* help = new QLabel(
        QStringLiteral("1 行に 1 つ: 範囲 ヘッダー 方式 フラグ 文字列\n"
                       "範囲: * (すべて) / server:ホスト / group:グループ   "
                       "方式: contains / regex\n"
                       "フラグ: - / i (大文字小文字を区別しない) t (下のスレッドも隠す)   "
                       "# で始まる行は注釈\n"
                       "例: * Subject contains i 広告"),
        this);
    help->setObjectName(QStringLiteral("ctlHideHelp"));
    help->setGeometry(du.Rect(7, 5, 286, 34));

    m_edtRules = new QPlainTextEdit(this);
    m_edtRules->setObjectName(QStringLiteral("ctlHideRules"));
    m_edtRules->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_edtRules->setGeometry(du.Rect(7, 41, 286, 112));

    m_stcProblem = new QLabel(this);
    m_stcProblem->setObjectName(QStringLiteral("ctlHideProblem"));
    m_stcProblem->setWordWrap(true);
    m_stcProblem->setGeometry(du.Rect(7, 155, 286, 16));

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("ctl1"));
    ok->setDefault(true);
    ok->setGeometry(du.Rect(186, 173, 50, 14));
    auto* cancel = new QPushButton(QStringLiteral("キャンセル"), this);
    cancel->setObjectName(QStringLiteral("ctl2"));
    cancel->setGeometry(du.Rect(243, 173, 50, 14));
    connect(ok, &QPushButton::clicked, this, &CHideRulesDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    std::string bytes;
    // Fills bytes with the raw file contents, which are decoded below according to the detected
    // encoding.
    const store::HideRulesFile file = store::LoadHideRules(m_rulesFile, &bytes);
    m_encoding = file.encoding;
    m_bUnreadable = file.Unreadable();
    // The parser's complaints about the file on disk are shown under the editor; with no errors
    // this may be empty.
    QString problem = FromSjis(store::DescribeHideRuleErrors(file.errors));
    if (m_bUnreadable) {
        // Shown empty, the file would be written over with nothing by OK.
        problem += QStringLiteral(" (このファイルは書き換えません)");
        // The editor is read-only and OK is disabled, so nothing can be typed that would replace
        // the unread file.
        m_edtRules->setReadOnly(true);
        ok->setEnabled(false);
    } else if (m_encoding == store::HideRulesEncoding::Sjis) {
        m_edtRules->setPlainText(FromSjisLines(bytes));
    } else {
        const std::size_t bom =
            m_encoding == store::HideRulesEncoding::Utf8Bom ? store::kUtf8Bom.size() : 0;
        m_edtRules->setPlainText(FromUtf8Lines(std::string_view(bytes).substr(bom)));
    }
    m_stcProblem->setText(problem);

    AtFirstShow(this, {});
}

void CHideRulesDlg::accept() {
    // Returns without writing whenever the file was unreadable, however accept was reached.
    if (m_bUnreadable) return;
    QString lines = m_edtRules->toPlainText();
    // Ends the last line with a newline, so a non-empty file always ends with a line break.
    if (!lines.isEmpty() && !lines.endsWith(QLatin1Char('\n'))) lines += QLatin1Char('\n');
    bool lossless = true;
    // lossless is set false when some character has no Shift-JIS form; nothing is saved then.
    const std::string sjis = ToSjisLines(lines, &lossless);
    if (!lossless) {
        ShowMessage(this, QStringLiteral("Shift-JIS で表せない文字があります。"));
        return;
    }
    // The rules are always checked in their Shift-JIS form, even for UTF-8 files, so both
    // encodings are held to the same characters.
    const store::HideRulesFile file = store::ReadHideRulesSjis(sjis);
    if (!file.errors.empty()) {
        ShowMessage(this, FromSjis(store::DescribeHideRuleErrors(file.errors)));
        return;
    }
    // Written back in the encoding the file was read in.
    std::string text = sjis;
    // UTF-8 files are re-encoded from the edited text rather than from the Shift-JIS bytes.
    if (m_encoding != store::HideRulesEncoding::Sjis) text = ToUtf8Lines(lines);
    if (m_encoding == store::HideRulesEncoding::Utf8Bom) text.insert(0, store::kUtf8Bom);
    // On a failed save the dialog stays open with the edits intact.
    if (!store::SaveHideRulesText(m_rulesFile, text)) {
        ShowMessage(this, QStringLiteral("非表示の規則を保存できませんでした。"));
        return;
    }
    QDialog::accept();
}
