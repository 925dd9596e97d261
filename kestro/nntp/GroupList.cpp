/*
 * Fetches a server's group list over a connection it opens and closes itself, and splits a group
 * name into the dotted pieces the group tree shows. FetchGroupList clears its outputs first, so a
 * failure leaves them empty. It drops names that cannot be stored or named by a command. The
 * left-out counts are copied out on both of its return paths.
 */
#include "kestro/nntp/GroupList.h"

#include <algorithm>

#include "kestro/nntp/NntpConnection.h"
#include "kestro/store/CDbAccess.h"

namespace nntp {

namespace {

// True for any byte below space or for DEL; the cast keeps bytes of 0x80 and up from going
// negative and counting here.
bool HasControlCharacter(const std::string& name) {
    return std::any_of(name.begin(), name.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < ' ' || u == 0x7f;
    });
}

}  // namespace

bool FetchGroupList(const std::string& host, std::vector<std::string>& groups,
                    std::string& strMessage, platform::PumpHook pump, LeftOutGroups* leftOut) {
    groups.clear();
    strMessage.clear();
    LeftOutGroups left;
    CNntpClient client;
    if (pump) client.SetPumpHook(std::move(pump));
    if (!OpenConnection(client, host, NntpAction::ServerSearch, strMessage)) {
        client.Cleanup();
        if (leftOut) *leftOut = left;
        return false;
    }
    if (client.List()) {
        // The client's count of over-long lines starts nTooLong, and names past store::kTextSize
        // add to it.
        left.nTooLong = client.GetLongLineCount();
        for (int i = 0; i < client.GetGroupCount(); ++i) {
            const std::string& group = client.GetGroupName(i);
            if (group.empty() || HasControlCharacter(group))
                ++left.nUnusable;
            else if (group.size() > static_cast<std::size_t>(store::kTextSize))
                ++left.nTooLong;
            else
                groups.push_back(group);
        }
    }
    if (leftOut) *leftOut = left;
    // Read before closing; once connected, a failed login is the only case that makes the result
    // false.
    const bool bLogin = LoginFailed(client, strMessage);
    CloseConnection(client);
    client.Cleanup();
    return !bLogin;
}

std::vector<std::string> GroupTreeComponents(const std::string& group) {
    std::vector<std::string> components;
    if (group.empty()) return components;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = group.find('.', start);
        // When no dot is left, the length npos makes substr take the rest of the name.
        const std::string piece = group.substr(start, dot == std::string::npos ? dot : dot - start);
        // An empty piece, such as the one between the dots of "a..b", returns the whole name as
        // one item and drops the pieces already gathered.
        if (piece.empty()) return {group};
        components.push_back(piece);
        if (dot == std::string::npos) return components;
        start = dot + 1;
    }
}

}  // namespace nntp
