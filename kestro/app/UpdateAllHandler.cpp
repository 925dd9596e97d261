/*
 * Runs the update of every chosen group on a worker thread and brings its events back to the
 * window's thread. OnUpdateAll builds an UpdateAllRequest from the selections and the settings,
 * creates the view, the runner, the summary and the stop scope, and then starts the thread. The
 * thread writes the summary and queues OnRunEnded. Meanwhile a timer calls ShowProgress, which
 * also passes the host's stop request on to the runner. OnRunEnded joins the thread and frees
 * every piece, so IsRunning is already false when Finished is emitted.
 */
#include "kestro/app/UpdateAllHandler.h"

#include <QMetaObject>
#include <algorithm>
#include <system_error>

#include "kestro/app/AddressBookSenders.h"
#include "kestro/app/AppSettings.h"
#include "kestro/app/HideRulesHandler.h"
#include "kestro/nntp/UpdateAll.h"
#include "kestro/store/Registration.h"
#include "kestro/widgets/QtText.h"
#include "platform/Profile.h"

namespace kestro {

namespace {
// ShowProgress reads the runner's counts at this interval, five times a second.
constexpr int kProgressIntervalMs = 200;
constexpr int kMostConnections = 16;
}  // namespace

// Only the exact value "1" starts the update; any other text, or an absent key (default "0"), does
// not.
bool UpdateAllAtStart(const std::filesystem::path& iniPath) {
    return platform::GetPrivateProfileString("KESTRO", "UPDATEALL", "0", 8, iniPath) == "1";
}

int UpdateAllConnections(const std::filesystem::path& iniPath, const std::string& host) {
    const int n = platform::GetPrivateProfileInt(host, "CONNECTIONS",
                                                 nntp::CUpdateAll::kDefaultConnections, iniPath);
    // Values below 1 fall back to the runner's default, and values above 16 are clamped: 0 or -3
    // gives kDefaultConnections, and 40 gives 16.
    return n < 1 ? nntp::CUpdateAll::kDefaultConnections : std::min(n, kMostConnections);
}

// The run's view: each group's end goes to the handler on the window's thread.
class CUpdateAllHandler::CView final : public nntp::IUpdateAllView {
public:
    explicit CView(CUpdateAllHandler& handler) : m_handler(handler) {}
    // Called on the worker thread. With &m_handler as context the lambda runs queued on the
    // handler's thread, and it carries only the index, not the result.
    void GroupEnded(std::size_t index, const nntp::UpdateAllGroupResult&) override {
        // Dropped when the handler is gone by then.
        QMetaObject::invokeMethod(
            &m_handler, [h = &m_handler, index] { h->OnGroupEnded(index); }, Qt::QueuedConnection);
    }

private:
    CUpdateAllHandler& m_handler;
};

CUpdateAllHandler::CUpdateAllHandler(IHandlerHost& host, CHideRulesHandler& hideRules)
    : m_host(host), m_hideRules(hideRules) {
    m_progress.setInterval(kProgressIntervalMs);
    connect(&m_progress, &QTimer::timeout, this, &CUpdateAllHandler::ShowProgress);
}

CUpdateAllHandler::~CUpdateAllHandler() {
    // Stop comes before join, so the worker's Run returns early instead of finishing every group
    // while the destructor waits.
    if (m_pAll) m_pAll->Stop();
    if (m_thread.joinable()) m_thread.join();
}

void CUpdateAllHandler::OnUpdateAll(bool bLatestOnly) {
    if (IsRunning() || m_host.IsClosing() || m_host.IsBusy()) return;
    auto request = std::make_unique<nntp::UpdateAllRequest>();
    const std::filesystem::path work = m_host.CurrentGroupFiles().WorkDir();
    for (const store::SelectedGroup& s : store::ReadSelections(m_host.SettingsPath()))
        request->groups.emplace_back(work, s.host, s.group);
    // Without a chosen group nothing is created, so IsRunning stays false.
    if (request->groups.empty()) return;

    const std::filesystem::path ini = m_host.SettingsPath();
    // The lambda holds its own copy of the ini path, because it is called from the worker thread
    // after this function has returned.
    request->connectionsFor = [ini](const std::string& host) {
        return UpdateAllConnections(ini, host);
    };
    std::error_code ec;
    const std::filesystem::path mdb = std::filesystem::absolute(m_host.AddressBookPath(), ec);
    request->makeSenders = [mdb] { return std::make_shared<CAddressBookSenders>(mdb); };
    request->bLatestOnly = bLatestOnly;
    request->utf8 = Utf8Decoding(ini);
    request->hideRules = m_hideRules.LoadRulesFile().rules;

    // Every member the thread reads is set before the thread starts. The view is made before the
    // runner, which takes a reference to it.
    m_pRequest = std::move(request);
    m_pView = std::make_unique<CView>(*this);
    m_pAll = std::make_unique<nntp::CUpdateAll>(*m_pView);
    m_pSummary = std::make_unique<nntp::UpdateAllSummary>();
    m_pStoppable = std::make_unique<CStopScope>(m_host);
    m_thread = std::thread([this] {
        *m_pSummary = m_pAll->Run(*m_pRequest);
        QMetaObject::invokeMethod(this, [this] { OnRunEnded(); }, Qt::QueuedConnection);
    });
    m_progress.start();
    // Shows the progress at once instead of waiting for the first timer tick.
    ShowProgress();
}

void CUpdateAllHandler::ShowProgress() {
    if (!m_pAll) return;
    // The stop control is only polled here, so a stop takes effect within one interval.
    if (m_host.IsStopping()) m_pAll->Stop();
    // An operation of the window's own has the status line meanwhile.
    if (m_host.IsBusy()) return;
    m_host.ShowStatusText(FromSjis(nntp::UpdateAllProgressText(
        m_pAll->GroupsDone(), static_cast<int>(m_pRequest->groups.size()),
        m_pAll->HeadersRead())));
}

void CUpdateAllHandler::OnGroupEnded(std::size_t index) {
    // A queued call that arrives after OnRunEnded has reset the request is dropped.
    if (!m_pRequest || index >= m_pRequest->groups.size()) return;
    emit GroupUpdated(m_pRequest->groups[index]);
}

void CUpdateAllHandler::OnRunEnded() {
    // Run has already returned, so this join only waits for the thread to exit.
    if (m_thread.joinable()) m_thread.join();
    m_progress.stop();
    ShowProgress();
    // The summary is copied and the failure text is built while the request and the summary still
    // exist.
    const nntp::UpdateAllSummary summary = *m_pSummary;
    const std::string failed = nntp::FailedGroupsText(m_pRequest->groups, summary);
    m_pStoppable.reset();
    // The runner is freed before the view it refers to.
    m_pAll.reset();
    m_pView.reset();
    m_pSummary.reset();
    m_pRequest.reset();
    if (summary.bStopped && !m_host.IsBusy())
        m_host.ShowStatusText(QStringLiteral("すべて更新を中止しました (ヘッダー %1 件を保存)")
                                  .arg(summary.Stored()));
    emit Finished();
    // The failed groups are reported after Finished and not at all while the window closes.
    if (!failed.empty() && !m_host.IsClosing()) m_host.ShowMessageBox(FromSjisLines(failed));
}

}  // namespace kestro
