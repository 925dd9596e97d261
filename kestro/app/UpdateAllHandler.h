#pragma once
// "すべて更新": the headers of every chosen group of every registered server, fetched by
// nntp::CUpdateAll on a thread of its own while the window stays in use. The window is told of
// each group's end (its count, and the header tree when it is the current group's) on its own
// thread; the status line shows "すべて更新中 n/m グループ  ヘッダー k 件"; the stop control stops
// it all, keeping what was stored; the groups that could not be updated are told in one message
// at the end.
#include <QObject>
#include <QString>
#include <QTimer>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kestro/app/HandlerHost.h"
#include "kestro/store/GroupFiles.h"

namespace nntp {
class CUpdateAll;
struct UpdateAllRequest;
struct UpdateAllSummary;
}  // namespace nntp

namespace kestro {

class CHideRulesHandler;

// kestro.ini, section "KESTRO", key "UPDATEALL": "1" runs "すべて更新" when the window opens.
bool UpdateAllAtStart(const std::filesystem::path& iniPath);
// kestro.ini, the server's own section, key "CONNECTIONS": the most connections "すべて更新"
// opens to it at once (1 to 16; absent or unreadable: 4).
int UpdateAllConnections(const std::filesystem::path& iniPath, const std::string& host);

class CUpdateAllHandler : public QObject {
    Q_OBJECT
public:
    CUpdateAllHandler(IHandlerHost& host, CHideRulesHandler& hideRules);
    // Stops the run and waits for its threads (each ends after the header it is storing).
    ~CUpdateAllHandler() override;

    // "すべて更新" (bLatestOnly: "最新情報のみ"): nothing while it runs already, while another
    // operation runs, while the window closes, or without a chosen group.
    void OnUpdateAll(bool bLatestOnly);
    bool IsRunning() const { return m_pAll != nullptr; }

signals:
    // A group's update ended (on the window's thread): its counts may have changed.
    void GroupUpdated(const store::GroupFiles& files);
    // The run ended and its outcome was told.
    void Finished();

private:
    class CView;
    void OnGroupEnded(std::size_t index);
    void ShowProgress();
    void OnRunEnded();

    IHandlerHost& m_host;
    CHideRulesHandler& m_hideRules;
    std::unique_ptr<nntp::UpdateAllRequest> m_pRequest;
    std::unique_ptr<CView> m_pView;
    std::unique_ptr<nntp::CUpdateAll> m_pAll;
    std::unique_ptr<nntp::UpdateAllSummary> m_pSummary;
    std::unique_ptr<CStopScope> m_pStoppable;
    std::thread m_thread;
    QTimer m_progress;
};

}  // namespace kestro
