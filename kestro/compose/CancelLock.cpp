/*
 * Makes the Cancel-Lock and Cancel-Key values with OpenSSL's HMAC-SHA256 and SHA-256, each in
 * Base64, and finds or makes the one secret they come from. CancelSecret takes the source set by
 * SetCancelSecretSource, or builds a default one. It then tries the secret store, then the secret
 * file, and only then makes a new random secret, keeping it in the store or else in the file. A
 * lock is checked by rebuilding it and comparing it with each element of the Cancel-Lock value.
 * Posted Message-IDs are appended one per line to posted.txt in the working folder and searched
 * line by line.
 */
#include "kestro/compose/CancelLock.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <system_error>

#include "kestro/nntp/ServerSettings.h"

namespace compose {
namespace {

// The secret's entry in the desktop's secret store: no server's host name holds a colon
// followed by letters only.
constexpr const char* kSecretHost = "kestro:cancel-lock";
constexpr const char* kSecretUser = "";
constexpr std::size_t kSecretBytes = 32;
constexpr std::string_view kSha256 = "sha256:";
constexpr const char* kOwnPostsFile = "posted.txt";

// EVP_EncodeBlock writes 4 characters for each started group of 3 bytes plus a closing NUL, so the
// buffer is sized for that and then cut to the count it returns; 32 bytes give 11 groups, 44
// characters.
std::string Base64(const unsigned char* data, std::size_t size) {
    std::string text(4 * ((size + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), data,
                                  static_cast<int>(size));
    text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return text;
}

// Guards g_source, which SetCancelSecretSource writes and CancelSecret copies out; the copy is
// taken under the lock, so the store and file lookups run without holding it.
std::mutex g_sourceMutex;
std::optional<CancelSecretSource> g_source;

// Only an absolute value counts: a relative XDG_DATA_HOME gives way to HOME, and without an
// absolute HOME the path stays empty, which CancelSecret takes as no file.
std::filesystem::path DefaultSecretFile() {
    std::filesystem::path base;
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/')
        base = data;
    else if (const char* home = std::getenv("HOME"); home && *home == '/')
        base = std::filesystem::path(home) / ".local" / "share";
    else
        return {};
    return base / "kestro" / "cancel-secret";
}

std::optional<std::string> ReadSecretFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string secret;
    // A missing file, an empty first line or one shorter than 16 bytes counts as no secret;
    // getline drops the line end that WriteSecretFile adds.
    if (!in || !std::getline(in, secret) || secret.size() < 16) return std::nullopt;
    return secret;
}

// Creates the file with the secret, readable by the user alone; false when it exists already
// or cannot be written.
bool WriteSecretFile(const std::filesystem::path& file, const std::string& secret) {
    std::error_code ec;
    const std::filesystem::path folder = file.parent_path();
    // The folder is created and set to 0700 only when it is missing; a folder that exists keeps
    // its mode.
    if (!folder.empty() && !std::filesystem::exists(folder, ec)) {
        std::filesystem::create_directories(folder, ec);
        if (ec) return false;
        ::chmod(folder.c_str(), 0700);
    }
    // Written whole under a temporary name first, then linked in: a file of that name is never
    // half written, and one made meanwhile by another run is kept.
    std::filesystem::path temp = file;
    temp += ".XXXXXX";
    std::string name = temp.string();
    const int fd = ::mkstemp(name.data());  // mode 0600
    if (fd < 0) return false;
    const std::string line = secret + "\n";
    // Both the whole line and fsync must succeed; otherwise no link is made.
    const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) &&
                         ::fsync(fd) == 0;
    ::close(fd);
    // Unlike rename, link fails when the name exists, so a secret another run put there first is
    // not replaced; the temporary name is removed either way.
    const bool linked = written && ::link(name.c_str(), file.c_str()) == 0;
    ::unlink(name.c_str());
    return linked;
}

std::string NewSecret() {
    unsigned char bytes[kSecretBytes];
    // 32 random bytes as 44 Base64 characters; an empty string when the generator fails, which
    // CancelSecret treats as no secret.
    if (RAND_bytes(bytes, sizeof bytes) != 1) return {};
    return Base64(bytes, sizeof bytes);
}

}  // namespace

// The HMAC message is uid followed directly by messageId with nothing between them; when HMAC
// fails the result is empty.
std::string CancelKey(std::string_view secret, std::string_view uid, std::string_view messageId) {
    const std::string text = std::string(uid) + std::string(messageId);
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (!HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
              reinterpret_cast<const unsigned char*>(text.data()), text.size(), mac, &size))
        return {};
    return Base64(mac, size);
}

// The SHA-256 is taken of the key's Base64 text, not of the raw HMAC bytes.
std::string CancelLockOf(std::string_view key) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(key.data()), key.size(), digest);
    return Base64(digest, sizeof digest);
}

std::string CancelLockValue(std::string_view secret, std::string_view uid,
                            std::string_view messageId) {
    return std::string(kSha256) + CancelLockOf(CancelKey(secret, uid, messageId));
}

std::string CancelKeyValue(std::string_view secret, std::string_view uid,
                           std::string_view messageId) {
    return std::string(kSha256) + CancelKey(secret, uid, messageId);
}

bool CancelLockMatches(std::string_view lockValue, std::string_view secret, std::string_view uid,
                       std::string_view messageId) {
    // mine carries the lowercase prefix; only its part after the prefix is compared exactly.
    const std::string mine = CancelLockValue(secret, uid, messageId);
    // Elements are separated by white space (folds included); the scheme compares without
    // regard to case.
    std::size_t at = 0;
    while (at < lockValue.size()) {
        const std::size_t start = lockValue.find_first_not_of(" \t\r\n", at);
        if (start == std::string_view::npos) break;
        // The last element has no blank after it; min turns npos into the end of the value.
        const std::size_t end = std::min(lockValue.find_first_of(" \t\r\n", start), lockValue.size());
        const std::string_view element = lockValue.substr(start, end - start);
        // An element "SHA256:abc..." matches when its length equals mine's and its text after the
        // 7-byte prefix is the same, the prefix compared by strncasecmp; elements of other schemes
        // differ in prefix or length and are passed over.
        if (element.size() == mine.size() && element.size() > kSha256.size() &&
            strncasecmp(element.data(), kSha256.data(), kSha256.size()) == 0 &&
            element.substr(kSha256.size()) == std::string_view(mine).substr(kSha256.size()))
            return true;
        at = end;
    }
    return false;
}

void SetCancelSecretSource(CancelSecretSource source) {
    const std::lock_guard lock(g_sourceMutex);
    g_source = std::move(source);
}

std::optional<std::string> CancelSecret() {
    CancelSecretSource source;
    {
        const std::lock_guard lock(g_sourceMutex);
        if (g_source)
            source = *g_source;
        else
            source = {nntp::GetConnectionSource().secrets, DefaultSecretFile()};
    }
    if (source.store) {
        if (auto secret = source.store->Lookup(kSecretHost, kSecretUser)) {
            // An empty stored value is passed over as if none were stored.
            if (!secret->empty()) return secret;
        }
    }
    // A secret once kept in the file stays the one used, so earlier posts stay cancellable.
    if (!source.file.empty()) {
        if (auto secret = ReadSecretFile(source.file)) return secret;
    }
    // Reached only when neither the store nor the file holds a secret.
    const std::string secret = NewSecret();
    if (secret.empty()) return std::nullopt;
    if (source.store && source.store->Store(kSecretHost, kSecretUser, secret)) {
        // Read back, so that a run that made and kept another one meanwhile wins for both.
        if (auto kept = source.store->Lookup(kSecretHost, kSecretUser); kept && !kept->empty())
            return kept;
    }
    // When the store could not keep it and there is no file path, nothing is returned rather than
    // a secret kept nowhere.
    if (source.file.empty()) return std::nullopt;
    if (WriteSecretFile(source.file, secret)) return secret;
    // WriteSecretFile fails when the file already exists, for instance when another run made it
    // meanwhile; reading it back then returns that run's secret.
    return ReadSecretFile(source.file);
}

void RecordOwnPost(const std::filesystem::path& workDir, const std::string& messageId) {
    // A Message-ID holding CR or LF would break the one-per-line record, so it is not written;
    // failures are not reported.
    if (workDir.empty() || messageId.find_first_of("\r\n") != std::string::npos) return;
    // One whole line per write: appended lines never mix.
    const std::string line = messageId + "\r\n";
    // O_APPEND puts each write at the current end of the file, even when several runs append at
    // once.
    const int fd = ::open((workDir / kOwnPostsFile).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC,
                          0600);
    if (fd < 0) return;
    [[maybe_unused]] const ssize_t n = ::write(fd, line.data(), line.size());
    ::close(fd);
}

bool IsRecordedOwnPost(const std::filesystem::path& workDir, const std::string& messageId) {
    if (workDir.empty() || messageId.empty()) return false;
    std::ifstream in(workDir / kOwnPostsFile, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        // Lines are written with CR LF; the CR is dropped before the exact, case-sensitive
        // comparison.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line == messageId) return true;
    }
    return false;
}

}  // namespace compose
