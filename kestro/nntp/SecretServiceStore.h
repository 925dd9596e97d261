#pragma once
// The desktop's secret store (the freedesktop Secret Service, through libsecret): a news
// server's password under the attributes host and user.
#include "kestro/nntp/ServerSettings.h"

namespace nntp {

class CSecretServiceStore : public ISecretStore {
public:
    // Nothing when no secret service answers or it holds no such password.
    std::optional<std::string> Lookup(const std::string& host, const std::string& user) override;
    bool Store(const std::string& host, const std::string& user,
               const std::string& password) override;
    void Forget(const std::string& host, const std::string& user) override;
};

}  // namespace nntp
