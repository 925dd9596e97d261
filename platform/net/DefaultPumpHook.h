#pragma once
// The hook that sockets given none of their own run (SetDefaultPumpHook), for code that puts a
// hook of its own around it.
#include "platform/net/TcpSocket.h"

namespace platform {

PumpHook DefaultPumpHook();

}  // namespace platform
