#pragma once
// The "同期" button: the header update, then every article not yet cached downloaded by
// CSynchronise, with the host's status line, progress bar, event pump, header index and the
// header tree's selection; then the header tree rebuilt and how it ended told.
#include "kestro/app/HandlerHost.h"

namespace kestro {

class CHeaderUpdateHandler;

class CSynchroniseHandler {
public:
    CSynchroniseHandler(IHandlerHost& host, CHeaderUpdateHandler& update)
        : m_host(host), m_update(update) {}

    // "同期" (bLatestOnly: "最新情報のみ", for its header update); nothing without a current
    // group, while the window closes or while another operation runs.
    void OnSync(bool bLatestOnly);

private:
    IHandlerHost& m_host;
    CHeaderUpdateHandler& m_update;
};

}  // namespace kestro
