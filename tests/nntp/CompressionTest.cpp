// COMPRESS DEFLATE: against the local INN, which offers it, every reader works through it and
// what arrives is smaller than what it inflates to, also after a login over TLS; against the
// scripted server, a refused COMPRESS goes on uncompressed, and a stream cut in the middle of a
// block or one that is no DEFLATE ends the reply with its own error at once. Whether a connection
// asks for it: the setting, and in its automatic state the server's distance.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>

#include "kestro/nntp/HeaderUpdate.h"
#include "kestro/nntp/NntpCommands.h"
#include "kestro/nntp/NntpConnection.h"
#include "kestro/nntp/ServerSettings.h"
#include "kestro/store/HeaderDb.h"
#include "platform/Profile.h"
#include "platform/net/WsaError.h"
#include "tests/support/InnServer.h"
#include "tests/support/NntpTestKit.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempFolder.h"

namespace {

using test_support::After;
using test_support::ScriptedServer;
using test_support::Sjis;

const std::string kGreeting = "200 scripted ready\r\n";
const std::string kCapabilities =
    "101 Capability list:\r\nVERSION 2\r\nREADER\r\nCOMPRESS DEFLATE\r\n.\r\n";

// The server's side of a compressed stream, written by zlib itself: raw DEFLATE, each reply
// flushed to a byte boundary as RFC 8054 asks.
class ServerDeflate {
public:
    ServerDeflate() { deflateInit2(&m_z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY); }
    ~ServerDeflate() { deflateEnd(&m_z); }
    std::string Reply(const std::string& text) {
        std::string out;
        m_z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
        m_z.avail_in = static_cast<uInt>(text.size());
        char piece[4096];
        do {
            m_z.next_out = reinterpret_cast<Bytef*>(piece);
            m_z.avail_out = sizeof piece;
            deflate(&m_z, Z_SYNC_FLUSH);
            out.append(piece, sizeof piece - m_z.avail_out);
        } while (m_z.avail_out == 0);
        return out;
    }

private:
    z_stream m_z{};
};

class Compression : public ::testing::Test {
protected:
    void SetUp() override { nntp::SetConnectionSource({m_ini, nullptr, {}}); }
    void TearDown() override { nntp::SetConnectionSource({}); }
    // COMPRESS=1 or 0 for the host.
    void Compress(const std::string& host, bool on) {
        platform::WritePrivateProfileString(host, "COMPRESS", on ? "1" : "0", m_ini);
    }
    // The scripted server's connections compressed whenever it offers it.
    void CompressScripted() { Compress("127.0.0.1", true); }

    test_support::TempFolder m_temp;
    std::filesystem::path m_ini = m_temp.path() / "kestro.ini";
};

// What one connection reads from INN: the group list, and a header and an article of the
// Japanese test group.
struct InnReading {
    bool bCompressed = false;
    std::uint64_t nWire = 0, nInflated = 0;
    std::vector<std::string> groups, head, article;
};

InnReading ReadFromInn() {
    InnReading read;
    CNntpClient client;
    std::string message;
    EXPECT_TRUE(nntp::OpenConnection(client, test_support::kInnHost, nntp::NntpAction::Synchronise,
                                     message))
        << message;
    read.bCompressed = client.IsCompressed();
    EXPECT_TRUE(client.List());
    for (int i = 0; i < client.GetGroupCount(); ++i) read.groups.push_back(client.GetGroupName(i));
    long first = 0, last = 0;
    EXPECT_TRUE(nntp::SelectGroup(client, test_support::kGroupJapanese, first, last));
    EXPECT_TRUE(
        nntp::ReadHead(client, first, [&](const std::string& line) { read.head.push_back(line); }));
    EXPECT_TRUE(nntp::ReadArticle(client, std::to_string(first),
                                  [&](const std::string& line) { read.article.push_back(line); }));
    read.nWire = client.CompressedBytesReceived();
    read.nInflated = client.InflatedBytesReceived();
    nntp::CloseConnection(client);
    return read;
}

TEST_F(Compression, InnReadsTheSameCompressedAsPlain) {
    ASSERT_TRUE(test_support::InnIsUp())
        << "no news server on 127.0.0.1:119: run scripts/inn-start";
    Compress(test_support::kInnHost, true);
    const InnReading compressed = ReadFromInn();
    Compress(test_support::kInnHost, false);
    const InnReading plain = ReadFromInn();

    EXPECT_TRUE(compressed.bCompressed);
    EXPECT_FALSE(plain.bCompressed);
    EXPECT_GT(compressed.nInflated, 0u);
    EXPECT_LT(compressed.nWire, compressed.nInflated) << "the group list compresses well";
    EXPECT_EQ(plain.nWire, 0u);
    EXPECT_NE(
        std::find(compressed.groups.begin(), compressed.groups.end(), test_support::kGroupJapanese),
        compressed.groups.end());
    EXPECT_EQ(compressed.groups, plain.groups);
    EXPECT_FALSE(compressed.head.empty());
    EXPECT_EQ(compressed.head, plain.head);
    EXPECT_GT(compressed.article.size(), compressed.head.size());
    EXPECT_EQ(compressed.article, plain.article);
}

TEST_F(Compression, InnHeaderUpdateStoresTheSameRowsCompressed) {
    ASSERT_TRUE(test_support::InnIsUp())
        << "no news server on 127.0.0.1:119: run scripts/inn-start";
    std::vector<std::vector<HeaderRecord>> rows;
    for (const bool on : {true, false}) {
        Compress(test_support::kInnHost, on);
        const std::filesystem::path work = m_temp.path() / (on ? "on" : "off");
        std::filesystem::create_directory(work);
        const store::GroupFiles files(work, test_support::kInnHost, test_support::kGroupJapanese);
        test_support::QuietView view;
        nntp::CHeaderUpdate update(view);
        std::string message;
        ASSERT_EQ(update.Run({files, nullptr, false}, message), nntp::HeaderUpdateResult::Completed)
            << message;
        EXPECT_GT(update.StoredCount(), 0) << on;
        rows.push_back(store::ReadHeaders(files.HeaderMdb()));
    }
    ASSERT_FALSE(rows[0].empty());
    ASSERT_EQ(rows[0].size(), rows[1].size());
    for (std::size_t i = 0; i < rows[0].size(); ++i) {
        EXPECT_EQ(rows[0][i].MESID, rows[1][i].MESID);
        EXPECT_EQ(rows[0][i].SUB, rows[1][i].SUB);
        EXPECT_EQ(rows[0][i].FROM, rows[1][i].FROM);
    }
}

// The password of the login reader, from a store of its own.
class OnePassword : public nntp::ISecretStore {
public:
    std::optional<std::string> Lookup(const std::string&, const std::string&) override {
        return "kestro-secret";
    }
    bool Store(const std::string&, const std::string&, const std::string&) override { return true; }
    void Forget(const std::string&, const std::string&) override {}
};

// On the login reader (1119) compression comes after STARTTLS and the login, as RFC 8054 orders:
// the header update reads through TLS and DEFLATE both.
TEST_F(Compression, InnAfterStartTlsAndTheLogin) {
    test_support::LineClient probe;
    ASSERT_TRUE(probe.Open(test_support::kInnHost, 1119))
        << "no login reader on 127.0.0.1:1119: run scripts/inn-secure-start";
    ::setenv("SSL_CERT_FILE", "/etc/news/kestro-test/cert.pem", 1);
    nntp::SetConnectionSource({m_ini, std::make_shared<OnePassword>(), {}});
    nntp::WriteServerSettings(
        m_ini, test_support::kInnHost,
        {1119, nntp::Encryption::StartTls, "kestro", false, nntp::Compression::On});
    CNntpClient client;
    std::string message;
    ASSERT_TRUE(nntp::OpenConnection(client, test_support::kInnHost, nntp::NntpAction::HeaderUpdate,
                                     message))
        << message;
    EXPECT_TRUE(client.IsTls());
    EXPECT_TRUE(client.IsCompressed());
    long first = 0, last = 0;
    EXPECT_TRUE(nntp::SelectGroup(client, test_support::kGroupJapanese, first, last));
    std::vector<std::string> head;
    EXPECT_TRUE(
        nntp::ReadHead(client, first, [&](const std::string& line) { head.push_back(line); }));
    EXPECT_FALSE(head.empty());
    EXPECT_GT(client.InflatedBytesReceived(), 0u);
    nntp::CloseConnection(client);
    ::unsetenv("SSL_CERT_FILE");
}

// "1" and "0", as files have always held them, stay on and off; anything else, the key missing
// included, is the automatic choice; each setting is written as it is read back.
TEST(CompressionSettings, OnOffAndAutomaticByDefault) {
    using nntp::Compression;
    test_support::TempFolder temp;
    const std::filesystem::path ini = temp.path() / "kestro.ini";
    EXPECT_EQ(nntp::ReadServerSettings(ini, "news.example").compression, Compression::Automatic);
    const std::pair<const char*, Compression> read[] = {
        {"0", Compression::Off},         {"1", Compression::On},
        {"AUTO", Compression::Automatic}, {"", Compression::Automatic},
        {"x", Compression::Automatic},   {"2", Compression::Automatic}};
    for (const auto& [value, compression] : read) {
        platform::WritePrivateProfileString("news.example", "COMPRESS", value, ini);
        EXPECT_EQ(nntp::ReadServerSettings(ini, "news.example").compression, compression)
            << value;
    }
    for (const Compression compression :
         {Compression::Off, Compression::On, Compression::Automatic}) {
        nntp::ServerSettings settings;
        settings.compression = compression;
        nntp::WriteServerSettings(ini, "news.example", settings);
        EXPECT_EQ(nntp::ReadServerSettings(ini, "news.example").compression, compression);
    }
}

// On and off whatever the server's distance; automatic for a server reached in kNearConnect or
// longer, or one near by the connection whose answer took kSlowAnswer or longer.
TEST(CompressionSettings, TheDecisionFollowsTheSettingAndTheServersDistance) {
    using nntp::Compression;
    using namespace std::chrono_literals;
    using Duration = std::chrono::steady_clock::duration;
    const Duration connect = nntp::kNearConnect, answer = nntp::kSlowAnswer;
    const struct {
        Compression setting;
        Duration connect, answer;
        bool pays;
    } cases[] = {
        {Compression::On, 50us, 100us, true},
        {Compression::On, 80ms, 80ms, true},
        {Compression::Off, 50us, 100us, false},
        {Compression::Off, 80ms, 80ms, false},
        {Compression::Automatic, 0us, 0us, false},
        {Compression::Automatic, 50us, 300us, false},  // this machine
        {Compression::Automatic, 500us, 2ms, false},   // a local network
        {Compression::Automatic, 100us, 25ms, false},  // a busy machine
        {Compression::Automatic, connect - 1us, answer - 1us, false},
        {Compression::Automatic, connect, 1ms, true},  // far by the handshake
        {Compression::Automatic, 40ms, 40ms, true},
        {Compression::Automatic, 100us, answer, true},  // a relay over a slow link
        {Compression::Automatic, 100us, 2s, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nntp::CompressionPays(c.setting, {c.connect, c.answer}), c.pays)
            << static_cast<int>(c.setting) << " "
            << std::chrono::duration_cast<std::chrono::microseconds>(c.connect).count() << "us "
            << std::chrono::duration_cast<std::chrono::microseconds>(c.answer).count() << "us";
    }
}

// Opens a connection to the scripted server (compression as the test's settings say).
bool Open(ScriptedServer& server, CNntpClient& client, std::string& message) {
    server.Start();
    nntp_testing::RedirectNntpPort(server.Port());
    const bool opened =
        nntp::OpenConnection(client, "127.0.0.1", nntp::NntpAction::HeaderUpdate, message);
    nntp_testing::RedirectNntpPort(0);
    return opened;
}

TEST_F(Compression, ARefusedOrUnofferedCompressGoesOnUncompressed) {
    const struct {
        const char* what;
        std::string capabilities;
        std::string compressReply;  // empty: COMPRESS is not to be sent
    } cases[] = {
        {"refused", kCapabilities, "403 Unable to activate compression\r\n"},
        {"refused for a login", kCapabilities, "480 Authentication required\r\n"},
        {"not offered", "101 Capability list:\r\nVERSION 2\r\nREADER\r\n.\r\n", ""},
        {"another algorithm", "101 Capability list:\r\nCOMPRESS SHRINK\r\n.\r\n", ""},
        // A login may still be asked for, and none can follow COMPRESS.
        {"a login still to come",
         "101 Capability list:\r\nAUTHINFO USER SASL\r\nCOMPRESS DEFLATE\r\n.\r\n", ""},
        {"no capabilities", "500 What?\r\n", ""},
    };
    CompressScripted();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedServer server;
        server.Greet(kGreeting).Expect("CAPABILITIES", c.capabilities);
        if (!c.compressReply.empty()) server.Expect("COMPRESS DEFLATE", c.compressReply);
        server.Expect("GROUP fj.test", "211 3 1 3 fj.test\r\n");
        CNntpClient client;
        std::string message;
        ASSERT_TRUE(Open(server, client, message)) << message;
        EXPECT_FALSE(client.IsCompressed());
        long first = 0, last = 0;
        EXPECT_TRUE(nntp::SelectGroup(client, "fj.test", first, last));
        EXPECT_EQ(last, 3);
        nntp::CloseConnection(client);
        ASSERT_TRUE(server.WaitDone());
        EXPECT_EQ(server.Failure(), "");
        std::vector<std::string> sent = {"CAPABILITIES"};
        if (!c.compressReply.empty()) sent.push_back("COMPRESS DEFLATE");
        for (const char* line : {"GROUP fj.test", "QUIT", "EXIT"}) sent.push_back(line);
        EXPECT_EQ(server.Received(), sent);
    }
}

// A server that answers COMPRESS with 206, then a group reply and a HEAD reply in one DEFLATE
// stream, the second cut or spoilt as given.
std::unique_ptr<ScriptedServer> CompressingServer(const std::string& headBytes, After after) {
    ServerDeflate z;
    auto server = std::make_unique<ScriptedServer>();
    server->Greet(kGreeting)
        .Expect("CAPABILITIES", kCapabilities)
        .Expect("COMPRESS DEFLATE", "206 Compression active\r\n")
        .ExpectBytes(z.Reply("211 2 1 2 fj.test\r\n"))
        .ExpectBytes(z.Reply("221 1 <a@example.jp> head\r\nSubject: one\r\n.\r\n"))
        .ExpectBytes(headBytes, {}, after);
    return server;
}

TEST_F(Compression, ACompressedStreamCutOrSpoiltEndsTheReplyWithItsOwnError) {
    ServerDeflate whole;
    whole.Reply("211 2 1 2 fj.test\r\n");
    whole.Reply("221 1 <a@example.jp> head\r\nSubject: one\r\n.\r\n");
    const std::string second =
        whole.Reply("221 2 <b@example.jp> head\r\nSubject: " + std::string(300, 'x') + "\r\n.\r\n");
    const struct {
        const char* what;
        std::string bytes;
        After after;
    } cases[] = {
        // Only the first half of the reply's block comes, then the server goes away.
        {"cut in the middle of a block", second.substr(0, second.size() / 2), After::Close},
        // Block type 3 does not exist: the bytes are no DEFLATE. The server then says nothing
        // more and keeps the connection open: the error must not wait for it.
        {"no DEFLATE", std::string("\xff\xff\xff\xff\xff\xff", 6), After::Stall},
    };
    CompressScripted();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto server = CompressingServer(c.bytes, c.after);
        CNntpClient client;
        std::string message;
        ASSERT_TRUE(Open(*server, client, message)) << message;
        ASSERT_TRUE(client.IsCompressed());
        long first = 0, last = 0;
        ASSERT_TRUE(nntp::SelectGroup(client, "fj.test", first, last));
        std::vector<std::string> lines;
        const auto keep = [&](const std::string& line) { lines.push_back(line); };
        EXPECT_TRUE(nntp::ReadHead(client, 1, keep));
        EXPECT_EQ(lines, std::vector<std::string>{"Subject: one"});
        lines.clear();
        nntp::ReadHead(client, 2, keep);
        EXPECT_FALSE(client.ResponseComplete());
        EXPECT_EQ(client.LastError(), platform::kBrokenCompression);
        EXPECT_EQ(client.ErrorText(), Sjis("圧縮された受信データが途切れたか壊れています。"));
        nntp::CloseConnection(client);
        EXPECT_TRUE(server->WaitDone());
    }
}

// The header update over such a stream ends as a lost connection, with what came whole stored.
TEST_F(Compression, AHeaderUpdateOverACutStreamEndsAsALostConnection) {
    ServerDeflate whole;
    whole.Reply("211 2 1 2 fj.test\r\n");
    whole.Reply("221 1 <a@example.jp> head\r\nSubject: one\r\n.\r\n");
    const std::string second =
        whole.Reply("221 2 <b@example.jp> head\r\nSubject: " + std::string(300, 'x') + "\r\n.\r\n");
    const auto server = CompressingServer(second.substr(0, second.size() / 2), After::Close);
    CompressScripted();
    server->Start();
    test_support::ScopedPortRedirect redirect(server->Port());
    const store::GroupFiles files(m_temp.path(), "127.0.0.1", "fj.test");
    test_support::QuietView view;
    nntp::CHeaderUpdate update(view);
    std::string message;
    EXPECT_EQ(update.Run({files, nullptr, false}, message),
              nntp::HeaderUpdateResult::ConnectionLost);
    EXPECT_EQ(update.StoredCount(), 1);
    EXPECT_TRUE(server->WaitDone());
}

// In the automatic state a server on this machine that offers compression but keeps
// CAPABILITIES' answer back for kSlowAnswer and more (as one behind a relay over a slow link
// does) gets COMPRESS DEFLATE, and the connection reads through it; with the setting off the same
// server is read uncompressed.
TEST_F(Compression, AutomaticCompressesAServerThatAnswersFromAfar) {
    const std::string list = "215 list follows\r\nfj.test 3 1 y\r\n.\r\n";
    for (const bool bAutomatic : {true, false}) {
        SCOPED_TRACE(bAutomatic ? "automatic" : "off");
        platform::WritePrivateProfileString("127.0.0.1", "COMPRESS", bAutomatic ? "AUTO" : "0",
                                            m_ini);
        ServerDeflate z;
        ScriptedServer server;
        server.Greet(kGreeting);
        if (bAutomatic) {
            server.Expect("CAPABILITIES", kCapabilities,
                          test_support::Delivery::CutAt({1}, nntp::kSlowAnswer + std::chrono::milliseconds(5)))
                .Expect("COMPRESS DEFLATE", "206 Compression active\r\n")
                .ExpectBytes(z.Reply(list));
        } else {
            server.Expect("LIST", list);
        }
        CNntpClient client;
        std::string message;
        ASSERT_TRUE(Open(server, client, message)) << message;
        EXPECT_EQ(client.IsCompressed(), bAutomatic);
        ASSERT_TRUE(client.List());
        ASSERT_EQ(client.GetGroupCount(), 1);
        EXPECT_EQ(client.GetGroupName(0), "fj.test");
        nntp::CloseConnection(client);
        ASSERT_TRUE(server.WaitDone());
        EXPECT_EQ(server.Failure(), "");
        // What follows COMPRESS goes compressed, which the server does not read as lines.
        std::vector<std::string> received = server.Received();
        if (bAutomatic) received.resize(std::min<std::size_t>(received.size(), 2));
        const std::vector<std::string> expected =
            bAutomatic ? std::vector<std::string>{"CAPABILITIES", "COMPRESS DEFLATE"}
                       : std::vector<std::string>{"LIST", "QUIT", "EXIT"};
        EXPECT_EQ(received, expected);
    }
}

}  // namespace
