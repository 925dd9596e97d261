#pragma once
// A news server's connection settings, kept in the server's own section of kestro.ini (the
// section named by its host), and the one source every connection of the program takes them
// from, with the password. With nothing set a server is reached as always: port 119, plain
// text, no login.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace nntp {

enum class Encryption { None, Nntps, StartTls };

// COMPRESS DEFLATE when the server offers it: always, never, or where it pays (see
// CompressionPays in NntpConnection.h).
enum class Compression { Automatic, On, Off };

// Where the header update takes the headers from: the overview (OVER, XOVER) when the server's
// overview carries every stored field, Content-Type included, else HEAD (Automatic); always HEAD;
// or the overview whenever the server has one (a Content-Type it lacks is stored empty).
enum class HeaderSource { Automatic, Head, Overview };

struct ServerSettings {
    unsigned short nPort = 0;  // 0: the usual port (119, or 563 for NNTPS)
    Encryption encryption = Encryption::None;
    std::string strUser;          // empty: no login
    bool bPlainPassword = false;  // the password may go over an unencrypted connection
    Compression compression = Compression::Automatic;
    HeaderSource headers = HeaderSource::Automatic;

    unsigned short Port() const;
};

// Keys "PORT", "ENCRYPTION" ("NONE", "NNTPS", "STARTTLS"), "USER", "PLAINPASSWORD" ("1") and
// "COMPRESS" ("1" on, "0" off, "AUTO" automatic) and "HEADERS" ("AUTO", "HEAD", "OVER") of the
// section named host. Missing or
// unreadable values read as the defaults above.
ServerSettings ReadServerSettings(const std::filesystem::path& iniPath, const std::string& host);
void WriteServerSettings(const std::filesystem::path& iniPath, const std::string& host,
                         const ServerSettings& settings);

// Where passwords are kept: never in kestro.ini.
class ISecretStore {
public:
    virtual ~ISecretStore() = default;
    virtual std::optional<std::string> Lookup(const std::string& host, const std::string& user) = 0;
    virtual bool Store(const std::string& host, const std::string& user,
                       const std::string& password) = 0;
    virtual void Forget(const std::string& host, const std::string& user) = 0;
};

// What the user gives to log in: the user name (Shift-JIS) and the password (UTF-8).
struct LoginAnswer {
    std::string strUser;
    std::string strPassword;
};
// Asks the user for the password of user at host, or, when user is empty, for a user name and
// its password; nothing when the user declines. With a user given, strUser is not read.
using LoginPrompt =
    std::function<std::optional<LoginAnswer>(const std::string& host, const std::string& user)>;

struct ConnectionSource {
    std::filesystem::path iniPath;  // kestro.ini; empty: every server with the defaults
    std::shared_ptr<ISecretStore> secrets;
    LoginPrompt prompt;
};

// Set by the program at start (and by tests); OpenConnection reads it for every connection.
void SetConnectionSource(ConnectionSource source);
const ConnectionSource& GetConnectionSource();

}  // namespace nntp
