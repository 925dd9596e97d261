#include "kestro/nntp/NntpConnection.h"

#include <strings.h>

#include <functional>
#include <sstream>

#include "kestro/nntp/ServerSettings.h"
#include "platform/net/WsaError.h"
#include "textcodec/Utf8.h"

namespace nntp {

namespace {

// Shift-JIS texts of the connection messages.
// "接続エラーが発生しました \nネットワークに接続していない可能性があります"
constexpr const char* kNotOnNetwork =
    "\x90\xda\x91\xb1\x83G\x83\x89\x81[\x82\xaa\x94\xad\x90\xb6\x82\xb5\x82\xdc\x82\xb5\x82\xbd \n"
    "\x83l\x83"
    "b\x83g\x83\x8f\x81[\x83N\x82\xc9\x90\xda\x91\xb1\x82\xb5\x82\xc4\x82\xa2\x82\xc8"
    "\x82\xa2\x89\xc2\x94\x5c\x90\xab\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb7";
// " 接続エラーが発生しました '" ... "' "
constexpr const char* kConnectErrorOpen =
    " \x90\xda\x91\xb1\x83G\x83\x89\x81[\x82\xaa\x94\xad\x90\xb6\x82\xb5\x82\xdc\x82\xb5\x82\xbd '";
constexpr const char* kConnectErrorClose = "' ";
// "ソケット接続エラーが発生しました"
constexpr const char* kSocketError =
    "\x83\x5c\x83P\x83"
    "b\x83g\x90\xda\x91\xb1\x83G\x83\x89\x81[\x82\xaa\x94\xad\x90\xb6\x82\xb5"
    "\x82\xdc\x82\xb5\x82\xbd";

// "暗号化接続ができませんでした : "
constexpr const char* kTlsFailed =
    "\x88\xc3\x8d\x86\x89\xbb\x90\xda\x91\xb1\x82\xaa\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x82"
    "\xc5\x82\xb5\x82\xbd : ";
// "サーバーが STARTTLS を受け付けませんでした : "
constexpr const char* kStartTlsRefused =
    "\x83T\x81[\x83o\x81[\x82\xaa STARTTLS "
    "\x82\xf0\x8e\xf3\x82\xaf\x95t\x82\xaf\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd : ";
// "ログインが拒否されました : "
constexpr const char* kLoginRefused =
    "\x83\x8d\x83O\x83"
    "C\x83\x93\x82\xaa\x8b\x91\x94\xdb\x82\xb3\x82\xea\x82\xdc\x82\xb5\x82\xbd : ";
// "暗号化されていない接続ではパスワードを送りません。\nサーバーの接続設定で暗号化を選ぶか、平文でのパスワード送信を許可してください"
constexpr const char* kPlainPassword =
    "\x88\xc3\x8d\x86\x89\xbb\x82\xb3\x82\xea\x82\xc4\x82\xa2\x82\xc8\x82\xa2\x90\xda\x91\xb1\x82"
    "\xc5\x82\xcd\x83p\x83X\x83\x8f\x81[\x83h\x82\xf0\x91\x97\x82\xe8\x82\xdc\x82\xb9\x82\xf1\x81"
    "B\x0a\x83T\x81[\x83o\x81["
    "\x82\xcc\x90\xda\x91\xb1\x90\xdd\x92\xe8\x82\xc5\x88\xc3\x8d\x86\x89\xbb\x82\xf0\x91I\x82\xd4"
    "\x82\xa9\x81"
    "A\x95\xbd\x95\xb6\x82\xc5\x82\xcc\x83p\x83X\x83\x8f\x81["
    "\x83h\x91\x97\x90M\x82\xf0\x8b\x96\x89\xc2\x82\xb5\x82\xc4\x82\xad\x82\xbe\x82\xb3\x82\xa2";
// "パスワードが入力されなかったため接続を中止しました"
constexpr const char* kNoPassword =
    "\x83p\x83X\x83\x8f\x81["
    "\x83h\x82\xaa\x93\xfc\x97\xcd\x82\xb3\x82\xea\x82\xc8\x82\xa9\x82\xc1\x82\xbd\x82\xbd\x82\xdf"
    "\x90\xda\x91\xb1\x82\xf0\x92\x86\x8e~\x82\xb5\x82\xdc\x82\xb5\x82\xbd";

// The reply without its line end, to be shown.
std::string ShownReply(std::string reply) {
    while (!reply.empty() && (reply.back() == '\n' || reply.back() == '\r')) reply.pop_back();
    return reply;
}

// A login value must stay on its one command line.
bool IsOneLine(const std::string& text) {
    return !text.empty() && text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

// STARTTLS (RFC 4642) after the greeting; the server's greeting is not repeated.
bool StartTlsCommand(CNntpClient& client, const std::string& host, std::string& strMessage) {
    std::string reply;
    if (client.Send("STARTTLS\r\n") < 0 || client.ReceiveReply(reply) <= 0) {
        strMessage = kStartTlsRefused + client.ErrorText();
        return false;
    }
    if (nntp::ReplyCode(reply) != "382") {
        strMessage = kStartTlsRefused + ShownReply(reply);
        return false;
    }
    std::string error;
    if (!client.StartTls(host, error)) {
        strMessage = kTlsFailed + error;
        return false;
    }
    return true;
}

// True when the capability line is keyword followed by word among its arguments; in any case.
bool Offers(const std::string& capability, const char* keyword, const char* word) {
    std::istringstream words(capability);
    std::string token;
    if (!(words >> token) || strcasecmp(token.c_str(), keyword) != 0) return false;
    while (words >> token) {
        if (strcasecmp(token.c_str(), word) == 0) return true;
    }
    return false;
}

// The reply to a command, read to its end: its status line; empty when the connection broke
// before the end.
std::string WholeReply(CNntpClient& client, std::string_view command,
                       const std::function<void(const std::string&)>& onLine = {}) {
    std::string status, line;
    if (client.Send(command) < 0 || client.ReceiveLine(status) == 0) return {};
    while (client.ReceiveLine(line) == 1) {
        if (onLine) onLine(line);
    }
    return client.ResponseComplete() ? status : std::string();
}

// COMPRESS DEFLATE (RFC 8054), after TLS and the login: only when the server lists it among its
// CAPABILITIES, and lists no AUTHINFO USER: a server that still offers that login may ask for it
// later, and a login cannot follow COMPRESS (INN refuses it then); and only where the setting
// says it pays, judged by how long the connection took and CAPABILITIES took. A server that does
// not offer compression, or refuses it (403 and others), is talked to as it is. False when the
// connection broke on the way.
constexpr std::size_t kMaxCapabilityLines = 200;

bool NegotiateCompression(CNntpClient& client, Compression setting, ConnectionTimes times) {
    bool bDeflate = false;
    bool bLoginOffered = false;
    const auto asked = std::chrono::steady_clock::now();
    std::vector<std::string> lines;
    const std::string capabilities =
        WholeReply(client, "CAPABILITIES\r\n", [&](const std::string& line) {
            bDeflate = bDeflate || Offers(line, "COMPRESS", "DEFLATE");
            bLoginOffered = bLoginOffered || Offers(line, "AUTHINFO", "USER");
            if (lines.size() < kMaxCapabilityLines) lines.push_back(line);
        });
    if (capabilities.empty()) return false;
    client.SetCapabilities(nntp::HasCode(capabilities, kCapabilitiesFollow), std::move(lines));
    times.answer = std::chrono::steady_clock::now() - asked;
    if (!nntp::HasCode(capabilities, kCapabilitiesFollow) || !bDeflate || bLoginOffered ||
        !CompressionPays(setting, times))
        return true;
    const std::string reply = WholeReply(client, "COMPRESS DEFLATE\r\n");
    if (reply.empty()) return false;
    return !nntp::HasCode(reply, kCompressionActive) || client.StartCompression();
}

// "このサーバーはログインを求めています。\n"
constexpr const char* kLoginRequired =
    "\x82\xb1\x82\xcc\x83T\x81[\x83o\x81[\x82\xcd\x83\x8d\x83O\x83"
    "C\x83\x93\x82\xf0\x8b\x81\x82\xdf\x82\xc4\x82\xa2\x82\xdc\x82\xb7\x81"
    "B\n";
// "「ニュースサーバー登録削除」の「接続設定」でユーザー名を設定してください"
constexpr const char* kSetUser =
    "\x81u\x83j\x83\x85\x81[\x83X\x83T\x81[\x83o\x81[\x93o\x98^"
    "\x8d\xed\x8f\x9c\x81v\x82\xcc\x81u\x90\xda\x91\xb1\x90\xdd\x92\xe8\x81v\x82\xc5\x83\x86\x81["
    "\x83U\x81[\x96\xbc\x82\xf0\x90\xdd\x92\xe8\x82\xb5\x82\xc4\x82\xad\x82\xbe\x82\xb3\x82\xa2";

// AUTHINFO USER and PASS (RFC 4643), user name and password in UTF-8. The password comes from
// the secret store, or else from the user, and is kept in the store once the server took it;
// one the server refuses is forgotten, so the next connection asks again. Without a user name
// in the settings the user gives one with the password, and it is kept in the server's settings
// once the server took the login. One attempt per connection.
bool Login(CNntpClient& client, const std::string& host, ServerSettings settings,
           std::string& strMessage) {
    if (!client.IsTls() && !settings.bPlainPassword) {
        strMessage = kPlainPassword;
        return false;
    }
    const ConnectionSource& source = GetConnectionSource();
    const bool bNewUser = settings.strUser.empty();
    std::optional<std::string> password;
    if (source.secrets && !bNewUser)
        password = source.secrets->Lookup(host, textcodec::SjisToUtf8(settings.strUser));
    const bool bStored = password.has_value();
    if (!password && source.prompt) {
        if (std::optional<LoginAnswer> answer = source.prompt(host, settings.strUser)) {
            if (bNewUser) settings.strUser = answer->strUser;
            password = std::move(answer->strPassword);
        }
    }
    if (!password || !IsOneLine(*password) || !IsOneLine(settings.strUser)) {
        strMessage = kNoPassword;
        return false;
    }
    const std::string user = textcodec::SjisToUtf8(settings.strUser);
    std::string reply;
    if (client.Send("AUTHINFO USER " + user + "\r\n") < 0 || client.ReceiveReply(reply) <= 0) {
        strMessage = kLoginRefused + client.ErrorText();
        return false;
    }
    if (nntp::ReplyCode(reply) == "381") {
        if (client.Send("AUTHINFO PASS " + *password + "\r\n") < 0 ||
            client.ReceiveReply(reply) <= 0) {
            strMessage = kLoginRefused + client.ErrorText();
            return false;
        }
    }
    if (nntp::ReplyCode(reply) != "281") {
        if (bStored) source.secrets->Forget(host, user);
        strMessage = kLoginRefused + ShownReply(reply);
        return false;
    }
    if (!bStored && source.secrets) source.secrets->Store(host, user, *password);
    if (bNewUser && !source.iniPath.empty()) {
        ServerSettings kept = ReadServerSettings(source.iniPath, host);
        kept.strUser = settings.strUser;
        WriteServerSettings(source.iniPath, host, kept);
    }
    return true;
}

// The login made when the server asks for one; its failure told as the server's demand.
CNntpClient::LoginOnDemand OnDemand(const std::string& host, const ServerSettings& settings,
                                    bool bLoggedIn) {
    CNntpClient::LoginOnDemand login;
    login.bLoggedIn = bLoggedIn;
    login.strRequired = std::string(kLoginRequired) + kSetUser;
    login.login = [host, settings](CNntpClient& client, std::string& message) {
        if (Login(client, host, settings, message)) return true;
        const bool bNoUser = settings.strUser.empty() && message == kNoPassword;
        message = kLoginRequired + (bNoUser ? std::string(kSetUser) : message);
        return false;
    };
    return login;
}
}  // namespace

bool CompressionPays(Compression setting, const ConnectionTimes& times) {
    switch (setting) {
    case Compression::On:
        return true;
    case Compression::Off:
        return false;
    case Compression::Automatic:
        break;
    }
    return times.connect >= kNearConnect || times.answer >= kSlowAnswer;
}

std::string ConnectFailureMessage(NntpAction action, int lastError, const std::string& errorText) {
    switch (action) {
    case NntpAction::ServerSearch:
    case NntpAction::Posting:
        return kSocketError;
    case NntpAction::HeaderUpdate:
    case NntpAction::ArticleDisplay:
    case NntpAction::Synchronise:
        break;
    }
    if (lastError == platform::WSAEINVAL) return kNotOnNetwork;
    return kConnectErrorOpen + errorText + kConnectErrorClose;
}

std::string GreetingFailureMessage(const std::string& code) {
    return kConnectErrorOpen + code + kConnectErrorClose;
}

bool OpenConnection(CNntpClient& client, const std::string& host, NntpAction action,
                    std::string& strMessage) {
    strMessage.clear();
    const ConnectionSource& source = GetConnectionSource();
    const ServerSettings settings =
        source.iniPath.empty() ? ServerSettings() : ReadServerSettings(source.iniPath, host);
    client.SetHost(host);
    client.Startup();
    ConnectionTimes times;
    const auto connecting = std::chrono::steady_clock::now();
    const bool bConnected = client.Connect(host, settings.Port());
    times.connect = std::chrono::steady_clock::now() - connecting;
    if (!bConnected) {
        if (!client.Abandoned())
            strMessage = ConnectFailureMessage(action, client.LastError(), client.ErrorText());
        client.Cleanup();
        return false;
    }
    if (settings.encryption == Encryption::Nntps) {
        std::string error;
        if (!client.StartTls(host, error)) {
            if (!client.Abandoned()) strMessage = kTlsFailed + error;
            client.Cleanup();
            return false;
        }
    }
    std::string greeting;
    if (client.ReceiveReply(greeting) < 0) {
        if (!client.Abandoned())
            strMessage = ConnectFailureMessage(action, client.LastError(), client.ErrorText());
        client.Cleanup();
        return false;
    }
    const std::string code = nntp::ReplyCode(greeting);
    if (code != nntp::kServerReady) {
        if (!client.Abandoned()) strMessage = GreetingFailureMessage(code);
        client.Cleanup();
        return false;
    }
    const bool bLogin = !settings.strUser.empty();
    const bool bReady = (settings.encryption != Encryption::StartTls ||
                         StartTlsCommand(client, host, strMessage)) &&
                        (!bLogin || Login(client, host, settings, strMessage));
    if (bReady && settings.compression != Compression::Off &&
        !NegotiateCompression(client, settings.compression, times)) {
        // Told as a connection that broke before the greeting's end.
        if (!client.Abandoned())
            strMessage = ConnectFailureMessage(action, client.LastError(), client.ErrorText());
        client.Cleanup();
        return false;
    }
    if (!bReady) {
        if (client.Abandoned()) strMessage.clear();
        CloseConnection(client);  // nothing is sent when the connection is gone already
        return false;
    }
    client.SetLoginOnDemand(OnDemand(host, settings, bLogin));
    return true;
}

bool LoginFailed(const CNntpClient& client, std::string& strMessage) {
    if (client.LoginFailure().empty()) return false;
    strMessage = client.Abandoned() ? std::string() : client.LoginFailure();
    return true;
}

void CloseConnection(CNntpClient& client) {
    client.Send("QUIT\r\n");
    client.Send("EXIT\r\n");
    client.Cleanup();
}

}  // namespace nntp
