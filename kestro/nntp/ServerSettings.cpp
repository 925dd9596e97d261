/*
 * Reads and writes a news server's connection settings as keys of the ini section named by its
 * host, and holds the process-wide connection source. ReadServerSettings starts from the struct's
 * defaults and overrides a field only when its key holds a recognised value, so an absent or
 * malformed key keeps the default. WriteServerSettings writes every key each time, mapping enums
 * through tables indexed by their declaration order. The connection source is one function-local
 * static that SetConnectionSource replaces and GetConnectionSource returns by reference.
 */
#include "kestro/nntp/ServerSettings.h"

#include <strings.h>

#include <charconv>

#include "platform/Profile.h"

namespace nntp {

namespace {

// Largest value size asked of the profile reader for each key.
constexpr std::size_t kValueSize = 1024;

// Built on first use; the reference returned by GetConnectionSource stays valid and sees later
// SetConnectionSource assignments.
ConnectionSource& Source() {
    static ConnectionSource source;
    return source;
}

std::string Read(const std::filesystem::path& iniPath, const std::string& host, const char* key) {
    return platform::GetPrivateProfileString(host, key, "", kValueSize, iniPath);
}

// Case-insensitive, so "nntps" and "NNTPS" both match.
bool Is(const std::string& value, const char* text) { return strcasecmp(value.c_str(), text) == 0; }

}  // namespace

unsigned short ServerSettings::Port() const {
    // An explicit port wins; 0 falls back by encryption: NNTPS gives 563, None and StartTls give
    // 119.
    if (nPort != 0) return nPort;
    return encryption == Encryption::Nntps ? 563 : 119;
}

ServerSettings ReadServerSettings(const std::filesystem::path& iniPath, const std::string& host) {
    ServerSettings settings;
    const std::string port = Read(iniPath, host, "PORT");
    unsigned value = 0;
    // Accepted only when the whole value parses as digits within 1..65535: "563" sets 563, while
    // "", "0", "70000" or "119x" leave nPort at 0.
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (error == std::errc() && end == port.data() + port.size() && value > 0 && value <= 65535)
        settings.nPort = static_cast<unsigned short>(value);
    const std::string encryption = Read(iniPath, host, "ENCRYPTION");
    // Any other text, "NONE" included, leaves Encryption::None.
    if (Is(encryption, "NNTPS"))
        settings.encryption = Encryption::Nntps;
    else if (Is(encryption, "STARTTLS"))
        settings.encryption = Encryption::StartTls;
    settings.strUser = Read(iniPath, host, "USER");
    // Only exactly "1" allows it; "0", "yes" or an empty value keep it off.
    settings.bPlainPassword = Read(iniPath, host, "PLAINPASSWORD") == "1";
    const std::string compress = Read(iniPath, host, "COMPRESS");
    // Exact "1" or "0" only; "AUTO" or anything else keeps Compression::Automatic.
    if (compress == "1")
        settings.compression = Compression::On;
    else if (compress == "0")
        settings.compression = Compression::Off;
    const std::string headers = Read(iniPath, host, "HEADERS");
    if (Is(headers, "HEAD"))
        settings.headers = HeaderSource::Head;
    else if (Is(headers, "OVER"))
        settings.headers = HeaderSource::Overview;
    return settings;
}

void WriteServerSettings(const std::filesystem::path& iniPath, const std::string& host,
                         const ServerSettings& settings) {
    // Indexed by enum value, so the order must match Encryption's declaration: None, Nntps,
    // StartTls.
    static constexpr const char* kEncryption[] = {"NONE", "NNTPS", "STARTTLS"};
    platform::WritePrivateProfileString(
        host, "PORT", settings.nPort ? std::to_string(settings.nPort) : "", iniPath);
    platform::WritePrivateProfileString(
        host, "ENCRYPTION", kEncryption[static_cast<int>(settings.encryption)], iniPath);
    platform::WritePrivateProfileString(host, "USER", settings.strUser, iniPath);
    platform::WritePrivateProfileString(host, "PLAINPASSWORD", settings.bPlainPassword ? "1" : "0",
                                        iniPath);
    // Order follows Compression: Automatic, On, Off. "AUTO" reads back as Automatic because the
    // reader matches only "1" and "0".
    static constexpr const char* kCompression[] = {"AUTO", "1", "0"};
    platform::WritePrivateProfileString(
        host, "COMPRESS", kCompression[static_cast<int>(settings.compression)], iniPath);
    // Order follows HeaderSource: Automatic, Head, Overview; "AUTO" matches neither reader test,
    // so it reads back as Automatic.
    static constexpr const char* kHeaders[] = {"AUTO", "HEAD", "OVER"};
    platform::WritePrivateProfileString(host, "HEADERS",
                                        kHeaders[static_cast<int>(settings.headers)], iniPath);
}

void SetConnectionSource(ConnectionSource source) { Source() = std::move(source); }

const ConnectionSource& GetConnectionSource() { return Source(); }

}  // namespace nntp
