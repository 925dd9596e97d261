#include "kestro/app/HideRulesHandler.h"

#include "kestro/app/CHideRulesDlg.h"
#include "kestro/store/GroupFiles.h"
#include "kestro/store/HideMarking.h"
#include "kestro/widgets/QtText.h"

namespace kestro {

std::filesystem::path CHideRulesHandler::RulesPath() const {
    return m_host.CurrentGroupFiles().WorkDir() / store::kHideRulesFile;
}

store::HideRulesFile CHideRulesHandler::LoadRulesFile() {
    store::HideRulesFile file = store::LoadHideRules(RulesPath());
    // The first problem only: the dialog lists them all.
    const std::string problem =
        file.errors.empty() ? std::string() : store::DescribeHideRuleErrors({file.errors.front()});
    // A file that hides nothing because it cannot be read is told in a message box too, once
    // (until its problem changes).
    const bool bTell = file.Unreadable() && problem != m_strHideProblem && !m_host.IsClosing();
    m_strHideProblem = problem;
    if (bTell) {
        const QString file = QString::fromStdString(RulesPath().string());
        m_host.ShowMessageBox(
            QStringLiteral("%1\n%2 の規則はどれも使われません。").arg(FromSjis(problem), file));
    }
    return file;
}

void CHideRulesHandler::OnHideRules() {
    if (m_host.IsBusy() || m_host.IsClosing()) return;
    CHideRulesDlg dlg(RulesPath(), m_host.MessageParent());
    if (dlg.exec() != QDialog::Accepted || m_host.CurrentGroupFiles().Group().empty()) return;
    // The rows of the current group follow the new rules at once; other groups when chosen.
    store::MarkHiddenRows(m_host.CurrentGroupFiles(), LoadRulesFile().rules, store::Remark::All);
    m_host.BuildHeaderTree();
}

void CHideRulesHandler::OnShowHidden(bool bShow) {
    m_bShowHidden = bShow;
    if (m_host.IsBusy() || m_host.IsClosing() || m_host.CurrentGroupFiles().Group().empty()) return;
    m_host.BuildHeaderTree();
}

QString CHideRulesHandler::HiddenStatusText() const {
    QString text;
    if (m_nHiddenRows > 0) text = QStringLiteral("非表示 %1 件").arg(m_nHiddenRows);
    if (!m_strHideProblem.empty()) {
        if (!text.isEmpty()) text += QStringLiteral("  ");
        text += FromSjis(m_strHideProblem);
    }
    return text;
}

}  // namespace kestro
