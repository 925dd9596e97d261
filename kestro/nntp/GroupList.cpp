#include "kestro/nntp/GroupList.h"

#include "kestro/nntp/NntpConnection.h"
#include "kestro/store/CDbAccess.h"

namespace nntp {

bool FetchGroupList(const std::string& host, std::vector<std::string>& groups,
                    std::string& strMessage, platform::PumpHook pump) {
    groups.clear();
    strMessage.clear();
    CNntpClient client;
    if (pump) client.SetPumpHook(std::move(pump));
    if (!OpenConnection(client, host, NntpAction::ServerSearch, strMessage)) {
        client.Cleanup();
        return false;
    }
    if (client.List()) {
        for (int i = 0; i < client.GetGroupCount(); ++i) {
            const std::string& group = client.GetGroupName(i);
            if (!group.empty() && group.size() <= static_cast<std::size_t>(store::kTextSize))
                groups.push_back(group);
        }
    }
    const bool bLogin = LoginFailed(client, strMessage);
    CloseConnection(client);
    client.Cleanup();
    return !bLogin;
}

}  // namespace nntp
