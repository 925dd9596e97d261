#pragma once
// The "更新" button: the current group's headers fetched into its header database by
// CHeaderUpdate, with the host's status line, progress bar and event pump; the rows the hide
// rules hide marked, expiry run, the header tree rebuilt, and how it ended told.
#include "kestro/app/HandlerHost.h"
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

private:
    IHandlerHost& m_host;
    CHideRulesHandler& m_hideRules;
    CExpiryHandler& m_expiry;
};

}  // namespace kestro
