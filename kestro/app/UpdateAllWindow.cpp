// "すべて更新" in the main window: its command in the group tree's menu, F5, the start-up setting,
// and what the window shows as each group's update ends: the group's count, and the current
// group's header tree again with its selected article and its scroll kept.
#include <QAction>
#include <QCheckBox>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QTreeWidget>

#include "kestro/app/CKestroDlg.h"
#include "kestro/app/UpdateAllHandler.h"
#include "kestro/nntp/UpdateAll.h"
#include "kestro/store/HeaderTreeWalk.h"

namespace {
// How often a header-tree refresh is retried while the window is busy.
constexpr int kRefreshRetryMs = 100;
}

void CKestroDlg::CreateUpdateAll() {
    // The handler takes the hide-rules handler, so m_pHideRules must already exist.
    m_pUpdateAll = std::make_unique<kestro::CUpdateAllHandler>(*this, *m_pHideRules);
    connect(m_pUpdateAll.get(), &kestro::CUpdateAllHandler::GroupUpdated, this,
            &CKestroDlg::OnGroupUpdated);
    m_actUpdateAll = new QAction(QStringLiteral("すべて更新"), this);
    m_actUpdateAll->setObjectName(QStringLiteral("actUpdateAll"));
    m_actUpdateAll->setShortcut(QKeySequence(Qt::Key_F5));
    connect(m_actUpdateAll, &QAction::triggered, this, &CKestroDlg::OnUpdateAll);
    m_actUpdateAllArticles = new QAction(QStringLiteral("すべて更新で記事も取得"), this);
    m_actUpdateAllArticles->setObjectName(QStringLiteral("actUpdateAllArticles"));
    m_actUpdateAllArticles->setCheckable(true);
    // The check is stored for the current group; with no current group, nothing is written.
    connect(m_actUpdateAllArticles, &QAction::triggered, this, [this](bool bFetch) {
        if (!m_strPath[2].empty()) nntp::SetFetchesArticles(CurrentGroupFiles(), bFetch);
    });
    // The action's shortcut works only where the action is added to a shown widget or menu. This
    // QShortcut gives F5 to the whole window.
    auto* key = new QShortcut(QKeySequence(Qt::Key_F5), this);
    key->setContext(Qt::WindowShortcut);
    connect(key, &QShortcut::activated, this, &CKestroDlg::OnUpdateAll);
    // Once the window has its settings and its group tree.
    QTimer::singleShot(0, this, [this] {
        if (!m_strIniPath.empty() && kestro::UpdateAllAtStart(m_strIniPath)) OnUpdateAll();
    });
}

QAction* CKestroDlg::UpdateAllArticlesAction() {
    // Returns null when no group is open, so the caller leaves the item out. Otherwise the check
    // is reread from the group each time.
    if (m_strPath[2].empty()) return nullptr;
    m_actUpdateAllArticles->setChecked(nntp::FetchesArticles(CurrentGroupFiles()));
    return m_actUpdateAllArticles;
}

void CKestroDlg::OnUpdateAll() {
    if (m_bClosing) return;
    m_pUpdateAll->OnUpdateAll(m_chkLatestOnly->isChecked());
}

void CKestroDlg::OnGroupUpdated(const store::GroupFiles& files) {
    if (m_bClosing) return;
    ShowUnreadCount(files.Host(), files.Group());
    // Every updated group gets its count; only the group shown in the header tree is refreshed.
    if (files.Host() == m_strPath[1] && files.Group() == m_strPath[2])
        RefreshHeaderTreeWhenIdle();
}

void CKestroDlg::RefreshHeaderTreeWhenIdle() {
    if (m_bClosing || m_strPath[2].empty()) return;
    // While busy, a single timer retries every 100 ms until the window is idle. The flag keeps
    // repeated group ends from stacking timers.
    if (m_nBusy > 0) {
        if (!m_bRefreshPending) {
            m_bRefreshPending = true;
            QTimer::singleShot(kRefreshRetryMs, this, [this] {
                m_bRefreshPending = false;
                RefreshHeaderTreeWhenIdle();
            });
        }
        return;
    }
    const CTreeBusyScope quiet(*this);
    // The selected article's id and the scroll position are kept so they can be restored after the
    // rebuild.
    std::string selected;
    if (const int line = Headers().CurrentIndexLine(); line >= 0)
        store::ParseIndexLine(Headers().IndexLine(line), nullptr, &selected, nullptr);
    const int scroll = m_treeHeaders->verticalScrollBar()->value();
    RefreshHeaderTree();
    std::string still;
    if (const int line = Headers().CurrentIndexLine(); line >= 0)
        store::ParseIndexLine(Headers().IndexLine(line), nullptr, &still, nullptr);
    // Rows appended to the tree keep its selection; a tree built anew finds it again.
    if (!selected.empty() && still != selected) {
        for (int i = 0; i < Headers().IndexCount(); ++i) {
            std::string id;
            long long handle = 0;
            if (store::ParseIndexLine(Headers().IndexLine(i), nullptr, &id, &handle) &&
                id == selected) {
                Headers().SelectHandle(handle);
                Headers().SetCurrentIndexLine(i);
                break;
            }
        }
    }
    // The scroll is restored last, after any reselection has moved the view.
    m_treeHeaders->verticalScrollBar()->setValue(scroll);
}
