// The hide rules in the main window: the group tree's menu ("非表示の規則...", "非表示の記事を
// 表示"), the rules dialog, the marks of the current group made again when the rules change,
// and what the status line and the group's tooltip say about the store.
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QTreeWidget>

#include "kestro/app/CHideRulesDlg.h"
#include "kestro/app/CKestroDlg.h"
#include "kestro/store/HideMarking.h"
#include "kestro/store/StoreFigures.h"
#include "kestro/widgets/QtText.h"

using namespace kestro;

void CKestroDlg::CreateHideMenu() {
    m_actHideRules = new QAction(QStringLiteral("非表示の規則..."), this);
    m_actHideRules->setObjectName(QStringLiteral("actHideRules"));
    m_actShowHidden = new QAction(QStringLiteral("非表示の記事を表示"), this);
    m_actShowHidden->setObjectName(QStringLiteral("actShowHidden"));
    m_actShowHidden->setCheckable(true);
    connect(m_actHideRules, &QAction::triggered, this, &CKestroDlg::OnHideRules);
    connect(m_actShowHidden, &QAction::toggled, this, &CKestroDlg::OnShowHidden);
    m_treeGroups->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_treeGroups, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu menu(this);
        menu.addAction(m_actHideRules);
        menu.addAction(m_actShowHidden);
        menu.addAction(m_actExpirySettings);
        menu.addAction(m_actExpire);
        menu.exec(m_treeGroups->viewport()->mapToGlobal(at));
    });
}

std::filesystem::path CKestroDlg::HideRulesPath() const {
    return std::filesystem::path(m_strWorkDir) / store::kHideRulesFile;
}

store::HideRulesFile CKestroDlg::LoadHideRulesFile() {
    store::HideRulesFile file = store::LoadHideRules(HideRulesPath());
    // The first problem only: the dialog lists them all.
    m_strHideProblem =
        file.errors.empty() ? std::string() : store::DescribeHideRuleErrors({file.errors.front()});
    return file;
}

void CKestroDlg::OnHideRules() {
    if (m_nBusy > 0 || m_bClosing) return;
    CHideRulesDlg dlg(HideRulesPath(), this);
    if (dlg.exec() != QDialog::Accepted || m_strPath[2].empty()) return;
    // The rows of the current group follow the new rules at once; other groups when chosen.
    store::MarkHiddenRows(CurrentGroupFiles(), LoadHideRulesFile().rules, store::Remark::All);
    BuildHeaderTree();
}

void CKestroDlg::OnShowHidden(bool bShow) {
    m_bShowHidden = bShow;
    if (m_nBusy > 0 || m_bClosing || m_strPath[2].empty()) return;
    BuildHeaderTree();
}

QString CKestroDlg::HiddenStatusText() const {
    QString text;
    if (m_nHiddenRows > 0) text = QStringLiteral("非表示 %1 件").arg(m_nHiddenRows);
    if (!m_strHideProblem.empty()) {
        if (!text.isEmpty()) text += QStringLiteral("  ");
        text += FromSjis(m_strHideProblem);
    }
    return text;
}

void CKestroDlg::ShowStoreFigures(long nRows, long nHidden) {
    m_nHiddenRows = nHidden;
    QTreeWidgetItem* group = m_treeGroups->currentItem();
    if (!group || m_strPath[2].empty()) return;
    store::StoreFigures figures = store::FiguresOf(CurrentGroupFiles(), false);
    figures.nHeaders = nRows;
    figures.nHidden = nHidden;
    group->setToolTip(0, FromSjis(store::DescribeFigures(figures)));
}
