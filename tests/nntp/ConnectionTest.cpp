// Opening and closing an action's connection against the scripted server: the greeting, the
// closing lines, and the message of each failure.
#include <gtest/gtest.h>

#include "kestro/nntp/NntpConnection.h"
#include "tests/support/NntpTestKit.h"
#include "tests/support/ScriptedServer.h"

namespace {

using test_support::After;
using test_support::Delivery;
using test_support::ScriptedServer;
using test_support::Sjis;
using namespace std::chrono_literals;

// Copies the literals into strings so an expected list compares directly with Received(); an empty
// list gives an empty vector, which is what a refused greeting must leave.
std::vector<std::string> Lines(std::initializer_list<const char*> lines) {
    return {lines.begin(), lines.end()};
}

// Only the exact code 200 followed by text opens the connection: "2000" and "201" fail on the
// code, and a bare "200" line fails with an empty code in the message. Each case runs against a
// fresh server, so one case's lines never reach another.
TEST(OpenConnection, AcceptsOnly200) {
    struct Case {
        std::string greeting;
        bool ok;
        std::string code;
    } cases[] = {
        {"200 news.example.com ready\r\n", true, ""},
        {"201 news.example.com ready (no posting)\r\n", false, "201"},
        {"2000 odd\r\n", false, "2000"},
        {"200\r\n", false, ""},
        {"400 service unavailable\r\n", false, "400"},
    };
    for (const Case& c : cases) {
        ScriptedServer server;
        // The greeting arrives in three pieces a millisecond apart, so a reader that took the
        // first chunk as the whole line would see a cut greeting.
        server.Greet(c.greeting, Delivery::Pieces(3, 1ms));
        server.Start();
        test_support::ScopedPortRedirect redirect(server.Port());
        CNntpClient client;
        // Starting from "old" shows that a successful open clears the message rather than leaving
        // what was there.
        std::string message = "old";
        EXPECT_EQ(
            nntp::OpenConnection(client, "127.0.0.1", nntp::NntpAction::HeaderUpdate, message),
            c.ok)
            << c.greeting;
        if (c.ok) {
            EXPECT_EQ(message, "");
            // Closing is what sends the QUIT and EXIT lines that the check below expects in that
            // order.
            nntp::CloseConnection(client);
        } else {
            EXPECT_EQ(message, Sjis(" 接続エラーが発生しました '") + c.code + "' ");
        }
        // Waits for the server to finish its script before its received lines are read, so none
        // are still in flight.
        ASSERT_TRUE(server.WaitDone());
        // After a refused greeting nothing is sent, not even the closing lines.
        EXPECT_EQ(server.Received(), c.ok ? Lines({"QUIT", "EXIT"}) : Lines({}));
    }
}

TEST(OpenConnection, ServerClosingAtOnceIsABadGreeting) {
    ScriptedServer server;
    // An empty greeting followed by a close gives the client nothing to read, and the message
    // quotes an empty code.
    server.Greet("", Delivery::Whole(), After::Close);
    server.Start();
    test_support::ScopedPortRedirect redirect(server.Port());
    CNntpClient client;
    std::string message;
    EXPECT_FALSE(nntp::OpenConnection(client, "127.0.0.1", nntp::NntpAction::Synchronise, message));
    EXPECT_EQ(message, Sjis(" 接続エラーが発生しました '' "));
}

// The message depends on the action. HeaderUpdate and ArticleDisplay quote the connect error's
// text. Synchronise to an unknown host gets the two-line network hint. ServerSearch and Posting
// get one fixed message whatever failed. An empty host quotes the socket layer's own text.
TEST(OpenConnection, ConnectFailureMessages) {
    unsigned short closedPort;
    {
        // The server is destroyed at the end of this block, so nothing listens on its port and a
        // connect there is refused.
        ScriptedServer gone;
        closedPort = gone.Port();
    }
    // The checks below are EXPECTs, which do not return, so the redirect is always reset to 0 at
    // the end.
    nntp_testing::RedirectNntpPort(closedPort);
    const std::string refused = Sjis("接続を試みましたが、リジェクトされました。");
    struct Case {
        std::string host;
        nntp::NntpAction action;
        std::string message;
    } cases[] = {
        {"127.0.0.1", nntp::NntpAction::HeaderUpdate,
         Sjis(" 接続エラーが発生しました '") + refused + "' "},
        {"127.0.0.1", nntp::NntpAction::ArticleDisplay,
         Sjis(" 接続エラーが発生しました '") + refused + "' "},
        {"no such host", nntp::NntpAction::Synchronise,
         Sjis("接続エラーが発生しました \nネットワークに接続していない可能性があります")},
        {"127.0.0.1", nntp::NntpAction::ServerSearch, Sjis("ソケット接続エラーが発生しました")},
        {"no such host", nntp::NntpAction::Posting, Sjis("ソケット接続エラーが発生しました")},
        {"", nntp::NntpAction::HeaderUpdate,
         Sjis(" 接続エラーが発生しました 'この API を使う前に AfxSocketInit "
              "の呼び出しが正常終了していることが必要です。' ")},
    };
    for (const Case& c : cases) {
        CNntpClient client;
        std::string message;
        EXPECT_FALSE(nntp::OpenConnection(client, c.host, c.action, message));
        EXPECT_EQ(message, c.message) << c.host;
    }
    nntp_testing::RedirectNntpPort(0);
}

// One error code with HeaderUpdate or ArticleDisplay gives the network hint and ignores the text.
// Other codes quote the text, and an empty text quotes as ''. ServerSearch and Posting ignore both
// code and text.
TEST(Messages, ConnectionFailuresPerAction) {
    const std::string refused = Sjis("接続を試みましたが、リジェクトされました。");
    struct Case {
        nntp::NntpAction action;
        int error;
        std::string text;
        std::string message;
    } cases[] = {
        {nntp::NntpAction::HeaderUpdate, 10022, "",
         Sjis("接続エラーが発生しました \nネットワークに接続していない可能性があります")},
        {nntp::NntpAction::ArticleDisplay, 10022, "",
         Sjis("接続エラーが発生しました \nネットワークに接続していない可能性があります")},
        {nntp::NntpAction::Synchronise, 10061, refused,
         Sjis(" 接続エラーが発生しました '") + refused + "' "},
        {nntp::NntpAction::HeaderUpdate, 10054, "", Sjis(" 接続エラーが発生しました '' ")},
        {nntp::NntpAction::ServerSearch, 10022, "", Sjis("ソケット接続エラーが発生しました")},
        {nntp::NntpAction::ServerSearch, 10061, refused, Sjis("ソケット接続エラーが発生しました")},
        {nntp::NntpAction::Posting, 10061, refused, Sjis("ソケット接続エラーが発生しました")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nntp::ConnectFailureMessage(c.action, c.error, c.text), c.message) << c.error;
    // The same quoted form that OpenConnection gave for a 201 greeting in the first test.
    EXPECT_EQ(nntp::GreetingFailureMessage("201"), Sjis(" 接続エラーが発生しました '201' "));
}

}  // namespace
