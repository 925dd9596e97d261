// Connection settings per server: the port, TLS (NNTPS and STARTTLS) and the reader login,
// against the readers that scripts/inn-secure-start runs beside INN's own (1119: STARTTLS and
// login, 1563: NNTPS and login), and the scripted server for what INN does not do.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "kestro/nntp/HeaderUpdate.h"
#include "kestro/nntp/NntpCommands.h"
#include "kestro/nntp/ServerSettings.h"
#include "kestro/store/CDbAccess.h"
#include "platform/Profile.h"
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
class MemorySecrets : public ISecretStore {
public:
    std::optional<std::string> Lookup(const std::string& host, const std::string& user) override {
        ++lookups;
        const auto it = passwords.find(host + " " + user);
        return it == passwords.end() ? std::nullopt : std::optional(it->second);
    }
    bool Store(const std::string& host, const std::string& user, const std::string& password) override {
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
        SetConnectionSource({m_ini, m_secrets, [this](const std::string&, const std::string&) {
                                 ++m_prompts;
                                 return m_answer;
                             }});
        ::setenv("SSL_CERT_FILE", kCertificate, 1);  // the test trusts the server's certificate
        CDbAccess db;
        ASSERT_TRUE(db.CreateDatabase(m_temp.path() / "kestro.mdb", "", 0));
    }
    void TearDown() override {
        SetConnectionSource({});
        ::unsetenv("SSL_CERT_FILE");
    }
    void Settings(unsigned short port, Encryption encryption, const std::string& user,
                  bool plain = false) {
        WriteServerSettings(m_ini, kInnHost, {port, encryption, user, plain});
    }
    // The header update of the Japanese test group over the server's settings.
    HeaderUpdateResult Update(std::string& message) {
        HeaderUpdateRequest request{store::GroupFiles(m_temp.path(), kInnHost, test_support::kGroupJapanese),
                                    m_temp.path() / "kestro.mdb", false};
        QuietView view;
        CHeaderUpdate update(view);
        const HeaderUpdateResult result = update.Run(request, message);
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
    int m_prompts = 0;
    long m_nStored = 0;
};

TEST(ServerSettings, NothingSetIsPort119PlainWithoutLogin) {
    test_support::TempFolder temp;
    const fs::path ini = temp.path() / "kestro.ini";
    const ServerSettings none = ReadServerSettings(ini, "news.example");
    EXPECT_EQ(none.Port(), 119);
    EXPECT_EQ(none.encryption, Encryption::None);
    EXPECT_TRUE(none.strUser.empty());
    EXPECT_FALSE(none.bPlainPassword);

    WriteServerSettings(ini, "news.example", {0, Encryption::Nntps, "taro", true});
    const ServerSettings nntps = ReadServerSettings(ini, "NEWS.EXAMPLE");
    EXPECT_EQ(nntps.Port(), 563);
    EXPECT_EQ(nntps.encryption, Encryption::Nntps);
    EXPECT_EQ(nntps.strUser, "taro");
    EXPECT_TRUE(nntps.bPlainPassword);
    // Nothing else of the server's section changes, and no password is written anywhere.
    EXPECT_EQ(platform::GetPrivateProfileString("news.example", "PASSWORD", "-", 64, ini), "-");

    for (const char* bad : {"0", "65536", "x", "119x", "-1"}) {
        platform::WritePrivateProfileString("news.example", "PORT", bad, ini);
        EXPECT_EQ(ReadServerSettings(ini, "news.example").Port(), 563) << bad;
    }
    platform::WritePrivateProfileString("news.example", "ENCRYPTION", "starttls", ini);
    EXPECT_EQ(ReadServerSettings(ini, "news.example").encryption, Encryption::StartTls);
}

// Each way in reads the group; the password asked once is kept in the secret store.
TEST_F(SecureConnection, StartTlsAndNntpsWithLogin) {
    RequireSecureServers();
    struct Case {
        const char* name;
        unsigned short port;
        Encryption encryption;
        bool plain;
    } cases[] = {
        {"STARTTLS", 1119, Encryption::StartTls, false},
        {"NNTPS", 1563, Encryption::Nntps, false},
        {"plain text, allowed for this server", 1119, Encryption::None, true},
    };
    for (const Case& c : cases) {
        Settings(c.port, c.encryption, kUser, c.plain);
        std::string message;
        EXPECT_EQ(Update(message), HeaderUpdateResult::Completed) << c.name << ": " << message;
        EXPECT_GT(m_nStored, 0) << c.name;
    }
    EXPECT_EQ(m_prompts, 1);
    EXPECT_EQ(m_secrets->passwords.at(std::string(kInnHost) + " " + kUser), kPassword);
}

TEST_F(SecureConnection, RefusedCertificateEndsTheConnection) {
    RequireSecureServers();
    ::unsetenv("SSL_CERT_FILE");  // the system's trust store does not know the test certificate
    for (const auto& [port, encryption] :
         {std::pair{1563, Encryption::Nntps}, std::pair{1119, Encryption::StartTls}}) {
        Settings(static_cast<unsigned short>(port), encryption, kUser);
        std::string message;
        EXPECT_EQ(Update(message), HeaderUpdateResult::NotConnected);
        EXPECT_NE(message.find("certificate refused"), std::string::npos) << message;
    }
    EXPECT_EQ(m_prompts, 0);  // no password was asked for, let alone sent
}

TEST_F(SecureConnection, RefusedLoginIsToldOnceAndTheStoredPasswordForgotten) {
    RequireSecureServers();
    Settings(1563, Encryption::Nntps, kUser);
    m_secrets->passwords[std::string(kInnHost) + " " + kUser] = "wrong";
    std::string message;
    EXPECT_EQ(Update(message), HeaderUpdateResult::NotConnected);
    EXPECT_NE(message.find("481"), std::string::npos) << message;
    EXPECT_EQ(m_prompts, 0);
    EXPECT_TRUE(m_secrets->passwords.empty());

    // The next connection asks; a declined question ends it without a login.
    m_answer.reset();
    EXPECT_EQ(Update(message), HeaderUpdateResult::NotConnected);
    EXPECT_EQ(m_prompts, 1);
    EXPECT_FALSE(message.empty());
}

// What INN cannot show: the commands on the wire.
TEST_F(SecureConnection, NoPasswordOverPlainTextAndARefusedStartTls) {
    struct Case {
        const char* name;
        Encryption encryption;
        std::vector<std::string> sent;
    } cases[] = {
        {"login over plain text not allowed", Encryption::None, {"QUIT", "EXIT"}},
        {"STARTTLS refused", Encryption::StartTls, {"STARTTLS", "QUIT", "EXIT"}},
    };
    for (const Case& c : cases) {
        test_support::ScriptedServer server;
        server.Greet("200 ready\r\n");
        if (c.encryption == Encryption::StartTls) server.Expect("STARTTLS", "502 not here\r\n");
        server.Start();
        Settings(server.Port(), c.encryption, kUser);
        CNntpClient client;
        std::string message;
        EXPECT_FALSE(OpenConnection(client, kInnHost, NntpAction::HeaderUpdate, message)) << c.name;
        EXPECT_FALSE(message.empty()) << c.name;
        server.WaitDone(std::chrono::seconds(2));
        EXPECT_EQ(server.Received(), c.sent) << c.name;
    }
    EXPECT_EQ(m_prompts, 0);
    EXPECT_EQ(m_secrets->lookups, 0);
}

}  // namespace
