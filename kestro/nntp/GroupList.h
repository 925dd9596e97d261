#pragma once
// "検索" of the server registration: the groups a server lists, over a connection of its own; and
// how a group name is shown in the group tree.
#include <string>
#include <vector>

#include "platform/net/TcpSocket.h"

namespace nntp {

// The names of a LIST that the group list leaves out, by why.
struct LeftOutGroups {
    long nTooLong = 0;   // longer than a stored name (255 bytes)
    long nUnusable = 0;  // empty, or holding a control character: no GROUP command can name it
    long Total() const { return nTooLong + nUnusable; }
};

// Connects to host, sends LIST and gives the names of the groups listed, in the server's order,
// each exactly as the server gave it; names that cannot be kept are left out and counted in
// leftOut (when given). False when the server could not be reached, refused the greeting or
// asked for a login none could meet: strMessage then holds the text to show (empty when the wait
// was abandoned). A refused LIST gives true and no groups. While the connection waits, pump runs
// (the default pump hook without one); false from it abandons.
bool FetchGroupList(const std::string& host, std::vector<std::string>& groups,
                    std::string& strMessage, platform::PumpHook pump = {},
                    LeftOutGroups* leftOut = nullptr);

// The items under its server that the group tree shows a group as: one per dotted component
// ("fj.comp.lang" gives fj, comp, lang). A name with an empty component ("a..b", ".", "..",
// "../x") would lose it, and with it the name the server knows: such a name is one item, whole.
// Empty for an empty name.
std::vector<std::string> GroupTreeComponents(const std::string& group);

}  // namespace nntp
