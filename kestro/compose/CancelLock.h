#pragma once
// Cancel-Lock and Cancel-Key (RFC 8315, sha256) of the user's own posts, and the one secret
// they are made from: K = HMAC-SHA256(secret, uid + Message-ID), uid being the address of the
// post's From line; the key is Base64(K), the lock Base64(SHA-256(key)). The secret is made once
// per user and kept in the desktop's secret store, or, when no secret service answers, in a
// file only the user can read.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace nntp {
class ISecretStore;
}

namespace compose {

// The c-key-string and c-lock-string, without the "sha256:" in front.
std::string CancelKey(std::string_view secret, std::string_view uid, std::string_view messageId);
std::string CancelLockOf(std::string_view key);
// The values of the Cancel-Lock and Cancel-Key lines ("sha256:..."), for the secret.
std::string CancelLockValue(std::string_view secret, std::string_view uid,
                            std::string_view messageId);
std::string CancelKeyValue(std::string_view secret, std::string_view uid,
                           std::string_view messageId);
// True when one of the sha256 elements of a Cancel-Lock value is the lock the secret makes.
bool CancelLockMatches(std::string_view lockValue, std::string_view secret, std::string_view uid,
                       std::string_view messageId);

// Where the secret is kept. store: the desktop's secret store (the one the passwords are in);
// file: the file used when the store cannot keep it (created with mode 0600, its folder 0700).
struct CancelSecretSource {
    std::shared_ptr<nntp::ISecretStore> store;
    std::filesystem::path file;
};
// Set by the program at start (and by tests). Unset: the connection source's secret store and
// the file "cancel-secret" in $XDG_DATA_HOME/kestro (~/.local/share/kestro).
void SetCancelSecretSource(CancelSecretSource source);
// The secret, made on first use; nothing when it can be neither found nor kept anywhere (the
// post then goes without a Cancel-Lock).
std::optional<std::string> CancelSecret();

// The working folder's record of the Message-IDs the user posted ("posted.txt", one a line).
void RecordOwnPost(const std::filesystem::path& workDir, const std::string& messageId);
bool IsRecordedOwnPost(const std::filesystem::path& workDir, const std::string& messageId);

}  // namespace compose
