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
    m_strHideProblem =
        file.errors.empty() ? std::string() : store::DescribeHideRuleErrors({file.errors.front()});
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
