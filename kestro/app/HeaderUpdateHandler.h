#pragma once
// The "更新" button: the current group's headers fetched into its header database by
// CHeaderUpdate, with the host's status line, progress bar and event pump; the rows the hide
// rules hide marked, expiry run, the header tree rebuilt, and how it ended told.
#include "kestro/app/HandlerHost.h"
#include <QString>

#include "kestro/nntp/Outcome.h"

namespace kestro {

class CExpiryHandler;
class CHideRulesHandler;

class CHeaderUpdateHandler {
public:
    CHeaderUpdateHandler(IHandlerHost& host, CHideRulesHandler& hideRules, CExpiryHandler& expiry)
        : m_host(host), m_hideRules(hideRules), m_expiry(expiry) {}

    // "更新" (bLatestOnly: "最新情報のみ"); nothing without a current group, while the window
    // closes or while another operation runs.
    void OnUpdate(bool bLatestOnly);
    // The update inside a running operation that holds a CBusyScope and a CStopScope (as "同期"
    // does); ends with its outcome shown (the status line for a stop, else a message).
    nntp::Outcome RunHeaderUpdate(bool bLatestOnly);
    // What the last update told on the status line when it ended ("新しいヘッダー 12 件", the
    // hidden rows, what expiry freed); "同期" puts its own after it.
    const QString& ResultText() const { return m_strResult; }

private:
    IHandlerHost& m_host;
    CHideRulesHandler& m_hideRules;
    CExpiryHandler& m_expiry;
    QString m_strResult;
};

}  // namespace kestro
