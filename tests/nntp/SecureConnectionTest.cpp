// Connection settings per server: the port, TLS (NNTPS and STARTTLS) and the reader login,
// against the readers that scripts/inn-secure-start runs beside INN's own (1119: STARTTLS and
// login, 1563: NNTPS and login), and the scripted server for what INN does not do.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include "kestro/nntp/GroupList.h"
#include "kestro/nntp/HeaderUpdate.h"
#include "kestro/nntp/NntpConnection.h"
#include "kestro/nntp/NntpErrorTexts.h"
#include "kestro/nntp/ServerSettings.h"
#include "kestro/nntp/Synchronise.h"
#include "kestro/store/CDbAccess.h"
#include "kestro/store/CDbTable.h"
#include "kestro/store/HeaderDb.h"
#include "kestro/store/HeaderTreeWalk.h"
#include "platform/Profile.h"
#include "tests/support/AddressBookSenders.h"
#include "tests/support/InnServer.h"
#include "tests/support/NntpTestKit.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

using test_support::kInnHost;

constexpr const char* kCertificate = "/etc/news/kestro-test/cert.pem";
constexpr const char* kUser = "kestro";
constexpr const char* kPassword = "kestro-secret";

// The test's secret store: passwords in memory, and what was asked of it.
class MemorySecrets : public nntp::ISecretStore {
public:
    std::optional<std::string> Lookup(const std::string& host, const std::string& user) override {
        ++lookups;
        const auto it = passwords.find(host + " " + user);
        return it == passwords.end() ? std::nullopt : std::optional(it->second);
    }
    bool Store(const std::string& host, const std::string& user,
               const std::string& password) override {
        passwords[host + " " + user] = password;
        return true;
    }
    void Forget(const std::string& host, const std::string& user) override {
        passwords.erase(host + " " + user);
    }
    std::map<std::string, std::string> passwords;
    int lookups = 0;
};

using test_support::QuietView;

class SecureConnection : public ::testing::Test {
protected:
    void SetUp() override {
        m_ini = m_temp.path() / "kestro.ini";
        m_secrets = std::make_shared<MemorySecrets>();
        nntp::SetConnectionSource({m_ini, m_secrets,
                                   [this](const std::string&, const std::string& user)
                                       -> std::optional<nntp::LoginAnswer> {
                                       ++m_prompts;
                                       m_askedUser = user;
                                       if (!m_answer) return std::nullopt;
                                       return nntp::LoginAnswer{m_answerUser, *m_answer};
                                   }});
        ::setenv("SSL_CERT_FILE", kCertificate, 1);  // the test trusts the server's certificate
        CDbAccess db;
        ASSERT_TRUE(db.CreateDatabase(m_temp.path() / "kestro.mdb", "", 0));
    }
    void TearDown() override {
        nntp::SetConnectionSource({});
        ::unsetenv("SSL_CERT_FILE");
    }
    void Settings(unsigned short port, nntp::Encryption encryption, const std::string& user,
                  bool plain = false) {
        nntp::WriteServerSettings(m_ini, kInnHost, {port, encryption, user, plain});
    }
    // The header update of the Japanese test group over the server's settings.
    nntp::HeaderUpdateResult Update(std::string& message) {
        test_support::CollectingRequest request{
            store::GroupFiles(m_temp.path(), kInnHost, test_support::kGroupJapanese),
            m_temp.path() / "kestro.mdb", false};
        QuietView view;
        nntp::CHeaderUpdate update(view);
        const nntp::HeaderUpdateResult result = update.Run(request, message);
        m_nStored = update.StoredCount();
        return result;
    }
    static void RequireSecureServers() {
        test_support::LineClient client;
        if (!client.Open(kInnHost, 1119))
            GTEST_FAIL() << "no login reader on 127.0.0.1:1119: run scripts/inn-secure-start";
    }

    test_support::TempFolder m_temp;
    fs::path m_ini;
    std::shared_ptr<MemorySecrets> m_secrets;
    std::optional<std::string> m_answer = std::string(kPassword);
    std::string m_answerUser = kUser;  // given when the settings name no user
    std::string m_askedUser;
    int m_prompts = 0;
    long m_nStored = 0;
};

TEST(ServerSettings, NothingSetIsPort119PlainWithoutLogin) {
    test_support::TempFolder temp;
    const fs::path ini = temp.path() / "kestro.ini";
    const nntp::ServerSettings none = nntp::ReadServerSettings(ini, "news.example");
    EXPECT_EQ(none.Port(), 119);
    EXPECT_EQ(none.encryption, nntp::Encryption::None);
    EXPECT_TRUE(none.strUser.empty());
    EXPECT_FALSE(none.bPlainPassword);

    nntp::WriteServerSettings(ini, "news.example", {0, nntp::Encryption::Nntps, "taro", true});
    const nntp::ServerSettings nntps = nntp::ReadServerSettings(ini, "NEWS.EXAMPLE");
    EXPECT_EQ(nntps.Port(), 563);
    EXPECT_EQ(nntps.encryption, nntp::Encryption::Nntps);
    EXPECT_EQ(nntps.strUser, "taro");
    EXPECT_TRUE(nntps.bPlainPassword);
    // Nothing else of the server's section changes, and no password is written anywhere.
    EXPECT_EQ(platform::GetPrivateProfileString("news.example", "PASSWORD", "-", 64, ini), "-");

    for (const char* bad : {"0", "65536", "x", "119x", "-1"}) {
        platform::WritePrivateProfileString("news.example", "PORT", bad, ini);
        EXPECT_EQ(nntp::ReadServerSettings(ini, "news.example").Port(), 563) << bad;
    }
    platform::WritePrivateProfileString("news.example", "ENCRYPTION", "starttls", ini);
    EXPECT_EQ(nntp::ReadServerSettings(ini, "news.example").encryption, nntp::Encryption::StartTls);
}

// Each way in reads the group; the password asked once is kept in the secret store.
TEST_F(SecureConnection, StartTlsAndNntpsWithLogin) {
    RequireSecureServers();
    struct Case {
        const char* name;
        unsigned short port;
        nntp::Encryption encryption;
        bool plain;
    } cases[] = {
        {"STARTTLS", 1119, nntp::Encryption::StartTls, false},
        {"NNTPS", 1563, nntp::Encryption::Nntps, false},
        {"plain text, allowed for this server", 1119, nntp::Encryption::None, true},
    };
    for (const Case& c : cases) {
        Settings(c.port, c.encryption, kUser, c.plain);
        std::string message;
        EXPECT_EQ(Update(message), nntp::HeaderUpdateResult::Completed)
            << c.name << ": " << message;
        EXPECT_GT(m_nStored, 0) << c.name;
    }
    EXPECT_EQ(m_prompts, 1);
    EXPECT_EQ(m_secrets->passwords.at(std::string(kInnHost) + " " + kUser), kPassword);
}

TEST_F(SecureConnection, RefusedCertificateEndsTheConnection) {
    RequireSecureServers();
    ::unsetenv("SSL_CERT_FILE");  // the system's trust store does not know the test certificate
    for (const auto& [port, encryption] :
         {std::pair{1563, nntp::Encryption::Nntps}, std::pair{1119, nntp::Encryption::StartTls}}) {
        Settings(static_cast<unsigned short>(port), encryption, kUser);
        std::string message;
        EXPECT_EQ(Update(message), nntp::HeaderUpdateResult::NotConnected);
        EXPECT_NE(message.find("certificate refused"), std::string::npos) << message;
        // Said in Japanese first, the library's text after it.
        EXPECT_LT(message.find(nntp::TlsFailureText(platform::TlsFailure::Untrusted)),
                  message.find("certificate refused"))
            << message;
    }
    EXPECT_EQ(m_prompts, 0);  // no password was asked for, let alone sent
}

// NNTPS asked of the plain port: the message says first that the server does not speak TLS
// there, then the library's text.
TEST_F(SecureConnection, TlsOnAPlainPortIsToldInJapaneseFirst) {
    RequireSecureServers();
    Settings(119, nntp::Encryption::Nntps, kUser);
    std::string message;
    EXPECT_EQ(Update(message), nntp::HeaderUpdateResult::NotConnected);
    const std::size_t said = message.find(nntp::TlsFailureText(platform::TlsFailure::NotTls));
    ASSERT_NE(said, std::string::npos) << message;
    EXPECT_GT(message.find("wrong version number"), said) << message;
    EXPECT_EQ(m_prompts, 0);
}

// What a failed handshake is told as, from OpenSSL's verify result and error code.
TEST(TlsFailure, EachCauseHasItsText) {
    const struct {
        long verify;
        unsigned long error;
        platform::TlsFailure failure;
    } cases[] = {
        {X509_V_OK, ERR_PACK(ERR_LIB_SSL, 0, SSL_R_WRONG_VERSION_NUMBER),
         platform::TlsFailure::NotTls},
        {X509_V_OK, ERR_PACK(ERR_LIB_SSL, 0, SSL_R_HTTP_REQUEST), platform::TlsFailure::NotTls},
        {X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT, 0, platform::TlsFailure::Untrusted},
        {X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, 0, platform::TlsFailure::Untrusted},
        {X509_V_ERR_HOSTNAME_MISMATCH, 0, platform::TlsFailure::NameMismatch},
        {X509_V_ERR_IP_ADDRESS_MISMATCH, 0, platform::TlsFailure::NameMismatch},
        {X509_V_ERR_CERT_HAS_EXPIRED, 0, platform::TlsFailure::Expired},
        {X509_V_OK, ERR_PACK(ERR_LIB_SSL, 0, SSL_R_NO_PROTOCOLS_AVAILABLE),
         platform::TlsFailure::Other},
        {X509_V_OK, 0, platform::TlsFailure::Other},
    };
    std::set<std::string> texts;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.verify);
        EXPECT_EQ(platform::ClassifyTlsFailure(c.verify, c.error), c.failure);
        const std::string text = nntp::TlsFailureText(c.failure);
        EXPECT_EQ(text.empty(), c.failure == platform::TlsFailure::Other);
        texts.insert(text);
    }
    EXPECT_EQ(texts.size(), 5u);  // four causes, each its own text, and none for the rest
}

TEST_F(SecureConnection, RefusedLoginIsToldOnceAndTheStoredPasswordForgotten) {
    RequireSecureServers();
    Settings(1563, nntp::Encryption::Nntps, kUser);
    m_secrets->passwords[std::string(kInnHost) + " " + kUser] = "wrong";
    std::string message;
    EXPECT_EQ(Update(message), nntp::HeaderUpdateResult::NotConnected);
    EXPECT_NE(message.find("481"), std::string::npos) << message;
    EXPECT_EQ(m_prompts, 0);
    EXPECT_TRUE(m_secrets->passwords.empty());

    // The next connection asks; a declined question ends it without a login.
    m_answer.reset();
    EXPECT_EQ(Update(message), nntp::HeaderUpdateResult::NotConnected);
    EXPECT_EQ(m_prompts, 1);
    EXPECT_FALSE(message.empty());
}

// What INN cannot show: the commands on the wire.
TEST_F(SecureConnection, NoPasswordOverPlainTextAndARefusedStartTls) {
    struct Case {
        const char* name;
        nntp::Encryption encryption;
        std::vector<std::string> sent;
    } cases[] = {
        {"login over plain text not allowed", nntp::Encryption::None, {"QUIT", "EXIT"}},
        {"STARTTLS refused", nntp::Encryption::StartTls, {"STARTTLS", "QUIT", "EXIT"}},
    };
    for (const Case& c : cases) {
        test_support::ScriptedServer server;
        server.Greet("200 ready\r\n");
        if (c.encryption == nntp::Encryption::StartTls)
            server.Expect("STARTTLS", "502 not here\r\n");
        server.Start();
        Settings(server.Port(), c.encryption, kUser);
        CNntpClient client;
        std::string message;
        EXPECT_FALSE(
            nntp::OpenConnection(client, kInnHost, nntp::NntpAction::HeaderUpdate, message))
            << c.name;
        EXPECT_FALSE(message.empty()) << c.name;
        server.WaitDone(std::chrono::seconds(2));
        EXPECT_EQ(server.Received(), c.sent) << c.name;
    }
    EXPECT_EQ(m_prompts, 0);
    EXPECT_EQ(m_secrets->lookups, 0);
}

// "このサーバーはログインを求めています。": how every unmet demand for a login begins.
constexpr const char* kLoginRequiredText =
    "\x82\xb1\x82\xcc\x83T\x81[\x83o\x81[\x82\xcd\x83\x8d\x83O\x83"
    "C\x83\x93\x82\xf0"
    "\x8b\x81\x82\xdf\x82\xc4\x82\xa2\x82\xdc\x82\xb7\x81"
    "B";

// The login reader on 1119 answers 480 to GROUP before a login: the login is made then, with the
// user name and password the user gives, both kept for the next connection, which logs in up
// front without asking.
TEST_F(SecureConnection, LoginWhenTheServerAsksKeepsWhatTheUserGave) {
    RequireSecureServers();
    for (const auto& [encryption, plain] :
         {std::pair{nntp::Encryption::StartTls, false}, std::pair{nntp::Encryption::None, true}}) {
        m_secrets->passwords.clear();
        Settings(1119, encryption, "", plain);
        std::string message;
        EXPECT_EQ(Update(message), nntp::HeaderUpdateResult::Completed) << message;
        EXPECT_GT(m_nStored, 0);
        EXPECT_EQ(m_askedUser, "");  // the user name was asked for with the password
        EXPECT_EQ(nntp::ReadServerSettings(m_ini, kInnHost).strUser, kUser);
        EXPECT_EQ(nntp::ReadServerSettings(m_ini, kInnHost).bPlainPassword, plain);
        EXPECT_EQ(m_secrets->passwords.at(std::string(kInnHost) + " " + kUser), kPassword);
    }
    const int prompts = m_prompts;
    std::string message;
    EXPECT_EQ(Update(message), nntp::HeaderUpdateResult::Completed) << message;
    EXPECT_EQ(m_prompts, prompts);
}

// No login possible: the update ends at once with the server's demand told, never in a loop.
TEST_F(SecureConnection, UnmetDemandForALoginEndsTheUpdateWithItsMessage) {
    RequireSecureServers();
    struct Case {
        const char* name;
        bool plain;
        bool answer;
        int prompts;
    } cases[] = {
        {"plain text not allowed", false, true, 0},
        {"the user declines", true, false, 1},
    };
    for (const Case& c : cases) {
        m_prompts = 0;
        if (!c.answer) m_answer.reset();
        Settings(1119, nntp::Encryption::None, "", c.plain);
        std::string message;
        EXPECT_EQ(Update(message), nntp::HeaderUpdateResult::NotConnected) << c.name;
        EXPECT_EQ(message.rfind(kLoginRequiredText, 0), 0u) << c.name << ": " << message;
        EXPECT_EQ(m_prompts, c.prompts) << c.name;
        EXPECT_EQ(nntp::ReadServerSettings(m_ini, kInnHost).strUser, "") << c.name;
        EXPECT_TRUE(m_secrets->passwords.empty()) << c.name;
    }
}

// What INN does not do: a demand for a login again after a login the server took, and refused
// logins. The commands on the wire show that nothing is sent twice.
TEST_F(SecureConnection, DemandsForALoginInOddPlaces) {
    using Steps = std::vector<std::pair<std::string, std::string>>;
    const Steps login = {{"AUTHINFO USER kestro", "381 more\r\n"},
                         {"AUTHINFO PASS kestro-secret", "281 ok\r\n"}};
    struct Case {
        const char* name;
        Steps steps;
        const char* shown;  // in the message after its first line
    } cases[] = {
        {"480 again after a login the server took",
         {{"GROUP kestro.test.japanese", "480 log in\r\n"},
          login[0],
          login[1],
          {"GROUP kestro.test.japanese", "480 log in\r\n"}},
         ""},
        {"481 to AUTHINFO PASS",
         {{"GROUP kestro.test.japanese", "480 log in\r\n"},
          login[0],
          {"AUTHINFO PASS kestro-secret", "481 no\r\n"}},
         "481 no"},
        {"502 to AUTHINFO USER",
         {{"GROUP kestro.test.japanese", "480 log in\r\n"},
          {"AUTHINFO USER kestro", "502 not here\r\n"}},
         "502 not here"},
    };
    for (const Case& c : cases) {
        test_support::ScriptedServer server;
        server.Greet("200 ready\r\n");
        std::vector<std::string> sent;
        for (const auto& [command, reply] : c.steps) {
            server.Expect(command, reply);
            sent.push_back(command);
        }
        server.Start();
        Settings(server.Port(), nntp::Encryption::None, "", true);
        m_secrets->passwords.clear();
        std::string message;
        EXPECT_EQ(Update(message), nntp::HeaderUpdateResult::NotConnected) << c.name;
        EXPECT_EQ(message.rfind(kLoginRequiredText, 0), 0u) << c.name << ": " << message;
        EXPECT_NE(message.find(c.shown), std::string::npos) << c.name << ": " << message;
        EXPECT_EQ(m_nStored, 0) << c.name;
        server.WaitDone(std::chrono::seconds(2));
        sent.insert(sent.end(), {"QUIT", "EXIT"});
        EXPECT_EQ(server.Received(), sent) << c.name;
        EXPECT_TRUE(m_secrets->passwords.empty() || c.shown[0] == 0) << c.name;
    }
}

// A server that takes GROUP without a login and asks for one at the first HEAD gets it there and
// the update goes on; refused there, the update ends with the reason.
TEST_F(SecureConnection, LoginAskedForAtTheFirstHead) {
    for (const bool taken : {true, false}) {
        test_support::ScriptedServer server;
        server.Greet("200 ready\r\n")
            .Expect("GROUP kestro.test.japanese", "211 2 1 2 kestro.test.japanese\r\n")
            .Expect("HEAD 1", "480 log in\r\n")
            .Expect("AUTHINFO USER kestro", "381 more\r\n")
            .Expect("AUTHINFO PASS kestro-secret", taken ? "281 ok\r\n" : "481 no\r\n");
        if (taken) {
            server.Expect("HEAD 1", "221 1 <a1@x>\r\nSubject: one\r\nMessage-ID: <a1@x>\r\n.\r\n")
                .Expect("HEAD 2", "221 2 <a2@x>\r\nSubject: two\r\nMessage-ID: <a2@x>\r\n.\r\n");
        }
        server.Start();
        Settings(server.Port(), nntp::Encryption::None, "", true);  // no login up front
        m_secrets->passwords.clear();
        m_prompts = 0;
        m_answerUser = "kestro";
        m_answer = "kestro-secret";
        std::string message;
        if (taken) {
            EXPECT_EQ(Update(message), nntp::HeaderUpdateResult::Completed) << message;
            EXPECT_EQ(m_nStored, 2);
        } else {
            EXPECT_EQ(Update(message), nntp::HeaderUpdateResult::NotConnected);
            EXPECT_EQ(message.rfind(kLoginRequiredText, 0), 0u) << message;
            EXPECT_NE(message.find("481 no"), std::string::npos) << message;
            EXPECT_EQ(m_nStored, 0);
        }
        EXPECT_EQ(m_prompts, 1);
        EXPECT_TRUE(server.WaitDone(std::chrono::seconds(2)));
    }
}

// A server that asks for a login among the replies to HEADs sent ahead: the replies still on
// their way are read and dropped, the login is made once, and the HEADs go out again from the
// article that got 480. A login not made or not taken, or a 480 again after it, ends the update
// with its message and the headers before it stored; nothing is asked twice.
TEST_F(SecureConnection, LoginAskedForAmongThePipelinedHeads) {
    using Steps = std::vector<std::pair<std::string, std::string>>;
    using Step = std::pair<std::string, std::string>;
    const auto head = [](int n) {
        const std::string number = std::to_string(n), id = "<a" + number + "@x>";
        return Step("HEAD " + number, "221 " + number + " " + id + "\r\nSubject: s" + number +
                                          "\r\nMessage-ID: " + id + "\r\n.\r\n");
    };
    const auto refused = [](int n) { return Step("HEAD " + std::to_string(n), "480 log in\r\n"); };
    // HEAD 1 goes alone, 2 to 6 ahead of their replies: 3 is answered 480, and so are some of
    // the replies already on their way behind it.
    const Steps ahead = {{"GROUP kestro.test.japanese", "211 6 1 6 kestro.test.japanese\r\n"},
                         head(1),
                         head(2),
                         refused(3),
                         refused(4),
                         head(5),
                         refused(6)};
    const Step user = {"AUTHINFO USER kestro", "381 more\r\n"};
    const Step pass = {"AUTHINFO PASS kestro-secret", "281 ok\r\n"};
    const std::vector<std::string> closing = {"QUIT", "EXIT"};
    struct Case {
        const char* name;
        bool plain;   // a password may go out over plain text
        bool answer;  // the user gives the password when asked
        Steps after;  // what the server answers after the replies ahead
        nntp::HeaderUpdateResult result;
        int stored;                          // headers 1..stored end up stored
        const char* shown;                   // in the message after its first line
        int prompts;                         // times the user was asked for the password
        std::vector<std::string> tail = {};  // the client's lines after the script's
        std::string closesAfter = {};        // the server closes after answering this command
    } cases[] = {
        {"the login taken",
         true,
         true,
         {user, pass, head(3), head(4), head(5), head(6)},
         nntp::HeaderUpdateResult::Completed,
         6,
         "",
         1,
         closing},
        {"481 to AUTHINFO PASS",
         true,
         true,
         {user, {"AUTHINFO PASS kestro-secret", "481 no\r\n"}},
         nntp::HeaderUpdateResult::NotConnected,
         2,
         "481 no",
         1,
         closing},
        {"480 again to the HEAD sent again",
         true,
         true,
         {user, pass, refused(3)},
         nntp::HeaderUpdateResult::NotConnected,
         2,
         "",
         1,
         closing},
        // Dropped once more: the HEADs sent ahead are on the wire, nothing after them.
        {"480 again among the replies after the login",
         true,
         true,
         {user, pass, head(3), refused(4)},
         nntp::HeaderUpdateResult::NotConnected,
         3,
         "",
         1,
         {"HEAD 5", "HEAD 6"}},
        {"plain text not allowed",
         false,
         true,
         {},
         nntp::HeaderUpdateResult::NotConnected,
         2,
         "",
         0,
         closing},
        {"the user gives no password",
         true,
         false,
         {},
         nntp::HeaderUpdateResult::NotConnected,
         2,
         "",
         1,
         closing},
        // The replies behind the 480 never all come: no login is made, nothing more is sent.
        {"the server closes among the replies behind",
         true,
         true,
         {},
         nntp::HeaderUpdateResult::NotConnected,
         2,
         "",
         0,
         {},
         "HEAD 5"},
    };
    const store::GroupFiles files(m_temp.path(), kInnHost, test_support::kGroupJapanese);
    for (const Case& c : cases) {
        fs::remove_all(files.Folder());
        test_support::ScriptedServer server;
        server.Greet("200 ready\r\n");
        std::vector<std::string> sent;
        for (const Steps* steps : {&ahead, &c.after}) {
            for (const auto& [command, reply] : *steps) {
                if (!sent.empty() && sent.back() == c.closesAfter) break;
                server.Expect(command, reply, {},
                              command == c.closesAfter ? test_support::After::Close
                                                       : test_support::After::Continue);
                sent.push_back(command);
            }
        }
        sent.insert(sent.end(), c.tail.begin(), c.tail.end());
        server.Start();
        Settings(server.Port(), nntp::Encryption::None, "", c.plain);
        m_secrets->passwords.clear();
        m_prompts = 0;
        m_answer = c.answer ? std::optional<std::string>(kPassword) : std::nullopt;
        std::string message;
        EXPECT_EQ(Update(message), c.result) << c.name << ": " << message;
        if (c.result == nntp::HeaderUpdateResult::NotConnected) {
            EXPECT_EQ(message.rfind(kLoginRequiredText, 0), 0u) << c.name << ": " << message;
            EXPECT_NE(message.find(c.shown), std::string::npos) << c.name << ": " << message;
        }
        EXPECT_EQ(m_prompts, c.prompts) << c.name;
        // Each header stored once, in order, with its own reply's values.
        std::vector<std::string> rows, expected;
        for (const HeaderRecord& row : store::ReadHeaders(files.HeaderMdb()))
            rows.push_back(row.Num + " " + row.SUB + " " + row.MESID);
        for (int n = 1; n <= c.stored; ++n) {
            const std::string number = std::to_string(n);
            expected.push_back(number + " s" + number + " <a" + number + "@x>");
        }
        EXPECT_EQ(rows, expected) << c.name;
        EXPECT_EQ(m_nStored, c.stored) << c.name;
        EXPECT_EQ(store::ReadLastHeader(files.HeaderIni()), c.stored) << c.name;
        EXPECT_TRUE(server.WaitDone(std::chrono::seconds(2))) << c.name;
        EXPECT_EQ(server.Received(), sent) << c.name;
    }
}

// The command sent again after the login brings its whole multi-line answer.
TEST_F(SecureConnection, ListAnswered480IsSentAgainAfterTheLogin) {
    test_support::ScriptedServer server;
    server.Greet("200 ready\r\n")
        .Expect("LIST", "480 log in\r\n")
        .Expect("AUTHINFO USER kestro", "381 more\r\n")
        .Expect("AUTHINFO PASS kestro-secret", "281 ok\r\n")
        .Expect("LIST", "215 list\r\nfj.a 2 1 y\r\nfj.b 3 1 y\r\n.\r\n");
    server.Start();
    Settings(server.Port(), nntp::Encryption::None, "", true);
    std::vector<std::string> groups;
    std::string message;
    EXPECT_TRUE(nntp::FetchGroupList(kInnHost, groups, message)) << message;
    EXPECT_EQ(groups, (std::vector<std::string>{"fj.a", "fj.b"}));
    EXPECT_EQ(nntp::ReadServerSettings(m_ini, kInnHost).strUser, kUser);
    server.WaitDone(std::chrono::seconds(2));
    EXPECT_EQ(server.Failure(), "");
}

// A user name outside ASCII goes out in UTF-8, and is kept in the secret store under that form.
TEST_F(SecureConnection, UserNameGoesOutInUtf8) {
    const std::string sjisUser = "\x91\xbe\x98\x59";  // 太郎 in Shift-JIS
    const std::string utf8User = "\xe5\xa4\xaa\xe9\x83\x8e";
    const std::string password = "\xe3\x83\x91\xe3\x82\xb9";  // パス, as the prompt gives it
    m_answer = password;
    test_support::ScriptedServer server;
    server.Greet("200 ready\r\n")
        .Expect("AUTHINFO USER " + utf8User, "381 more\r\n")
        .Expect("AUTHINFO PASS " + password, "281 ok\r\n");
    server.Start();
    Settings(server.Port(), nntp::Encryption::None, sjisUser, true);
    CNntpClient client;
    std::string message;
    EXPECT_TRUE(nntp::OpenConnection(client, kInnHost, nntp::NntpAction::HeaderUpdate, message))
        << message;
    nntp::CloseConnection(client);
    server.WaitDone(std::chrono::seconds(2));
    EXPECT_EQ(server.Failure(), "");
    EXPECT_EQ(m_askedUser, sjisUser);  // the prompt shows the name as the program holds it
    EXPECT_EQ(m_secrets->passwords.at(std::string(kInnHost) + " " + utf8User), password);
}

// The same among ARTICLE commands sent ahead by "同期": the replies behind the 480 are read and
// dropped, the login is made once, and every ARTICLE in flight goes out again; each article is
// cached once, whole. A refused login or a second 480 ends the run with the message, keeping the
// articles cached before it and leaving no partial file.
TEST_F(SecureConnection, LoginAskedForAmongTheArticlesOfASynchronise) {
    class IndexView : public nntp::ISynchroniseView {
    public:
        void SetStatusText(const std::string&) override {}
        void SetProgressRange(int, int) override {}
        void SetProgressPos(int) override {}
        bool PumpMessages() override { return true; }
        int GetIndexCount() override { return static_cast<int>(lines.size()); }
        std::string GetIndexLine(int i) override { return lines.at(static_cast<std::size_t>(i)); }
        void SelectArticle(long long) override {}
        std::vector<std::string> lines;
    };
    using Step = std::pair<std::string, std::string>;
    using Steps = std::vector<Step>;
    const auto id = [](int n) { return "<s" + std::to_string(n) + "@x>"; };
    const auto text = [](int n) { return "Subject: a" + std::to_string(n) + "\r\n\r\nbody\r\n"; };
    const auto article = [&](int n) {
        const std::string number = std::to_string(n);
        return Step("ARTICLE " + number,
                    "220 " + number + " " + id(n) + "\r\n" + text(n) + ".\r\n");
    };
    const auto refused = [](int n) {
        return Step("ARTICLE " + std::to_string(n), "480 log in\r\n");
    };
    const Steps ahead = {{"GROUP kestro.test.japanese", "211 4 1 4 kestro.test.japanese\r\n"},
                         article(1),
                         refused(2),
                         article(3),
                         refused(4)};
    const Step user = {"AUTHINFO USER kestro", "381 more\r\n"};
    const Step pass = {"AUTHINFO PASS kestro-secret", "281 ok\r\n"};
    const Step quit = {"QUIT", "205 bye\r\n"};
    struct Case {
        const char* name;
        Steps after;
        nntp::SynchroniseResult result;
        std::vector<int> cached;
        std::vector<std::string> tail = {};  // the client's lines after the script's
    } cases[] = {
        {"the login taken",
         {user, pass, article(2), article(3), article(4), quit},
         nntp::SynchroniseResult::Completed,
         {1, 2, 3, 4}},
        {"481 to AUTHINFO PASS",
         {user, {"AUTHINFO PASS kestro-secret", "481 no\r\n"}, quit},
         nntp::SynchroniseResult::NotConnected,
         {1}},
        // Dropped: the ARTICLE commands sent again are on the wire, nothing after them.
        {"480 again after the login",
         {user, pass, refused(2)},
         nntp::SynchroniseResult::NotConnected,
         {1},
         {"ARTICLE 3", "ARTICLE 4"}},
    };
    const store::GroupFiles files(m_temp.path(), kInnHost, test_support::kGroupJapanese);
    for (const Case& c : cases) {
        fs::remove_all(files.Folder());
        files.MakeFolder();
        ASSERT_TRUE(store::CreateHeaderTable(files.HeaderMdb()));
        IndexView view;
        {
            CDbTable table;
            ASSERT_TRUE(table.Open(store::kHeaderTable, files.HeaderMdb()));
            for (int n = 1; n <= 4; ++n) {
                ASSERT_TRUE(table.AddNew());
                table.SetField("Num", std::to_string(n).c_str());
                table.SetField("MESID", id(n).c_str());
                ASSERT_TRUE(table.Update());
                view.lines.push_back(store::FormatIndexLine(n - 1, id(n), n));
            }
        }
        test_support::ScriptedServer server;
        server.Greet("200 ready\r\n");
        std::vector<std::string> sent;
        for (const Steps* steps : {&ahead, &c.after}) {
            for (const auto& [command, reply] : *steps) {
                server.Expect(
                    command, reply, {},
                    command == "QUIT" ? test_support::After::Close : test_support::After::Continue);
                sent.push_back(command);
            }
        }
        sent.insert(sent.end(), c.tail.begin(), c.tail.end());
        server.Start();
        Settings(server.Port(), nntp::Encryption::None, "", true);
        m_secrets->passwords.clear();
        m_prompts = 0;
        nntp::CSynchronise sync(view);
        std::string message;
        EXPECT_EQ(sync.Run({files}, message), c.result) << c.name << ": " << message;
        if (c.result == nntp::SynchroniseResult::NotConnected) {
            EXPECT_EQ(message.rfind(kLoginRequiredText, 0), 0u) << c.name << ": " << message;
        }
        EXPECT_EQ(m_prompts, 1) << c.name;
        for (int n = 1; n <= 4; ++n) {
            const bool expected = std::find(c.cached.begin(), c.cached.end(), n) != c.cached.end();
            EXPECT_EQ(test_support::ReadBytes(files.CacheFile(id(n))), expected ? text(n) : "")
                << c.name << ": " << n;
        }
        std::vector<std::string> others;
        for (const auto& e : fs::directory_iterator(files.Folder())) {
            const std::string name = e.path().filename().string();
            if (!name.starts_with("header.") && !name.ends_with(".ntx")) others.push_back(name);
        }
        EXPECT_TRUE(others.empty()) << c.name << ": " << others.front();
        EXPECT_TRUE(server.WaitDone(std::chrono::seconds(2))) << c.name;
        EXPECT_EQ(server.Received(), sent) << c.name;
    }
}

}  // namespace
