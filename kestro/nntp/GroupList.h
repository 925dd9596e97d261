#pragma once
// "検索" of the server registration: the groups a server lists, over a connection of its own.
#include <string>
#include <vector>

#include "platform/net/TcpSocket.h"

namespace nntp {

// Connects to host, sends LIST and gives the names of the groups listed, in the server's order,
// leaving out empty names and names too long for the group table (over 255 bytes). False when
// the server could not be reached, refused the greeting or asked for a login none could meet:
// strMessage then holds the text to
// show (empty when the wait was abandoned). A refused LIST gives true and no groups. While the
// connection waits, pump runs (the default pump hook without one); false from it abandons.
bool FetchGroupList(const std::string& host, std::vector<std::string>& groups,
                    std::string& strMessage, platform::PumpHook pump = {});

}  // namespace nntp
