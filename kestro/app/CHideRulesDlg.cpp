#include "kestro/app/CHideRulesDlg.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <fstream>
#include <sstream>

#include "kestro/store/HideRules.h"
#include "kestro/widgets/DialogTemplate.h"
#include "kestro/widgets/DialogUnits.h"
#include "kestro/widgets/QtText.h"

using namespace kestro;

namespace {
std::string ReadFileBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    if (in) text << in.rdbuf();
    return text.str();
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

    const std::string bytes = ReadFileBytes(m_rulesFile);
    const store::HideRulesFile file = store::ReadHideRules(bytes);
    // A file that is not text is not shown as text: the user starts from an empty list.
    const bool text = file.errors.empty() || file.errors.front().line != 0;
    if (text) m_edtRules->setPlainText(FromSjisLines(bytes));
    m_stcProblem->setText(FromSjis(store::DescribeHideRuleErrors(file.errors)));

    AtFirstShow(this, {});
}

void CHideRulesDlg::accept() {
    bool lossless = true;
    std::string text = ToSjisLines(m_edtRules->toPlainText(), &lossless);
    if (!lossless) {
        ShowMessage(this, QStringLiteral("Shift-JIS で表せない文字があります。"));
        return;
    }
    if (!text.empty() && !text.ends_with("\r\n")) text += "\r\n";
    const store::HideRulesFile file = store::ReadHideRules(text);
    if (!file.errors.empty()) {
        ShowMessage(this, FromSjis(store::DescribeHideRuleErrors(file.errors)));
        return;
    }
    if (!store::SaveHideRulesText(m_rulesFile, text)) {
        ShowMessage(this, QStringLiteral("非表示の規則を保存できませんでした。"));
        return;
    }
    QDialog::accept();
}
