// The NNTP commands of the actions against the scripted server: LIST, GROUP, HEAD, ARTICLE and
// POST, with their failure paths.
#include <gtest/gtest.h>

#include "kestro/nntp/GroupList.h"
#include "kestro/nntp/NntpCommands.h"
#include "kestro/nntp/NntpConnection.h"
#include "platform/net/WsaError.h"
#include "tests/support/NntpTestKit.h"
#include "tests/support/ScriptedServer.h"

namespace {

using test_support::After;
using test_support::Delivery;
using test_support::ScriptedServer;
using test_support::Sjis;
using namespace std::chrono_literals;

// Every scripted server in this file sends this greeting first, through Greet, before it reads any
// command.
const std::string kGreeting = "200 scripted server ready (posting ok)\r\n";

// Builds a vector from string literals, so that lines the server received, or lines a reader
// collected, compare as a whole with EXPECT_EQ.
std::vector<std::string> Lines(std::initializer_list<const char*> lines) {
    return {lines.begin(), lines.end()};
}

// The LIST reply carries 25000 ordinary groups and three odd lines, and arrives in 4000-byte
// pieces with no pause between them, so group lines are split across reads.
TEST(List, KeepsEveryGroup) {
    std::string reply = "215 list follows\r\n";
    const int kGroups = 25000;
    for (int i = 0; i < kGroups; ++i)
        reply += "fj.group" + std::to_string(i) + " " + std::to_string(i + 10) + " 1 y\r\n";
    reply += "a.b 10 1\r\n";                         // three fields: not counted
    reply += "a.c 10 1 m more words\r\n";            // more than four: the rest is the flag
    reply += std::string(1500, 'n') + " 5 1 y\r\n";  // a name longer than 1023 characters
    reply += ".\r\n";
    ScriptedServer server;
    server.Greet(kGreeting)
        .Expect("LIST", reply, Delivery::Pieces(4000, 0ms))
        .Expect("GROUP fj.group7", "211 1 1 17 fj.group7\r\n");
    server.Start();
    test_support::ScopedPortRedirect redirect(server.Port());
    CNntpClient client;
    std::string message;
    ASSERT_TRUE(nntp::OpenConnection(client, "127.0.0.1", nntp::NntpAction::ServerSearch, message));
    ASSERT_TRUE(client.List());
    // With 25000 ordinary groups, the count is 25002: the three-field "a.b" line is dropped, while
    // "a.c" and the 1500-character name are kept.
    ASSERT_EQ(client.GetGroupCount(), kGroups + 2);
    EXPECT_EQ(client.GetGroupName(0), "fj.group0");
    EXPECT_EQ(client.GetGroupName(kGroups - 1), "fj.group" + std::to_string(kGroups - 1));
    // Index 25000 is "a.c" and not "a.b", because the three-field line took no slot; its flag is
    // everything after the third field.
    EXPECT_EQ(client.GetGroup(kGroups).strPost, "m more words");
    EXPECT_EQ(client.GetGroupName(kGroups + 1), std::string(1500, 'n'));
    // One past the last index and -1 both give an empty name instead of failing.
    EXPECT_EQ(client.GetGroupName(kGroups + 2), "");
    EXPECT_EQ(client.GetGroupName(-1), "");
    long first = 0, last = 0;
    EXPECT_TRUE(
        nntp::SelectGroup(client, "fj.group7", first, last));  // the LIST reply did not spill over
    EXPECT_EQ(last, 17);
    nntp::CloseConnection(client);
}

// After a 503 to LIST, List returns false and keeps no groups. The second LIST must then parse its
// own 215 reply, so the refusal line must not be left in the stream.
TEST(List, ARefusalIsReadToItsEnd) {
    ScriptedServer server;
    server.Greet(kGreeting)
        .Expect("LIST", "503 program fault\r\n")
        .Expect("LIST", "215 list follows\r\nfj.a 2 1 y\r\n.\r\n");
    server.Start();
    test_support::ScopedPortRedirect redirect(server.Port());
    CNntpClient client;
    std::string message;
    ASSERT_TRUE(nntp::OpenConnection(client, "127.0.0.1", nntp::NntpAction::ServerSearch, message));
    EXPECT_FALSE(client.List());
    EXPECT_EQ(client.GetGroupCount(), 0);
    EXPECT_TRUE(client.List());
    EXPECT_EQ(client.GetGroupCount(), 1);
    nntp::CloseConnection(client);
}

// FetchGroupList opens the connection, lists and sends QUIT by itself. Of the names sent, the
// empty one and the 256-character one are left out, while the 255-character one stays, so the
// group table takes names of at most 255 characters.
TEST(List, FetchGroupListLeavesOutNamesTheGroupTableCannotHold) {
    ScriptedServer server;
    server.Greet(kGreeting)
        .Expect("LIST", "215 list follows\r\nfj.a 2 1 y\r\n 2 1 y\r\n" + std::string(256, 'n') +
                            " 2 1 y\r\n" + std::string(255, 'm') + " 2 1 y\r\nfj.b 3 1 n\r\n.\r\n")
        .Expect("QUIT", "", {}, After::Close);
    server.Start();
    test_support::ScopedPortRedirect redirect(server.Port());
    std::vector<std::string> groups;
    std::string message;
    ASSERT_TRUE(nntp::FetchGroupList("127.0.0.1", groups, message));
    EXPECT_EQ(groups, (std::vector<std::string>{"fj.a", std::string(255, 'm'), "fj.b"}));
    // The server's script ends with QUIT and a close, so WaitDone succeeding shows that
    // FetchGroupList sent QUIT.
    EXPECT_TRUE(server.WaitDone());

    // Nobody listening: false, with the message to show.
    test_support::ScopedPortRedirect nowhere(1);
    EXPECT_FALSE(nntp::FetchGroupList("127.0.0.1", groups, message));
    // The list is emptied even when the connection cannot be opened, so a caller never sees groups
    // from an earlier call.
    EXPECT_TRUE(groups.empty());
    EXPECT_FALSE(message.empty());
}

// The 211 reply comes two bytes at a time, 1ms apart, so SelectGroup must wait for the whole line.
// In "211 126 300 425 fj.test", first and last are the second and third numbers, 300 and 425.
TEST(Group, ParsesTheRangeAndRefusesOdd) {
    ScriptedServer server;
    server.Greet(kGreeting)
        .Expect("GROUP fj.test", "211 126 300 425 fj.test\r\n", Delivery::Pieces(2, 1ms))
        .Expect("GROUP fj.none", "411 no such group\r\n");
    server.Start();
    test_support::ScopedPortRedirect redirect(server.Port());
    CNntpClient client;
    std::string message;
    ASSERT_TRUE(nntp::OpenConnection(client, "127.0.0.1", nntp::NntpAction::HeaderUpdate, message));
    long first = 0, last = 0;
    EXPECT_TRUE(nntp::SelectGroup(client, "fj.test", first, last));
    EXPECT_EQ(first, 300);
    EXPECT_EQ(last, 425);
    EXPECT_FALSE(nntp::SelectGroup(client, "fj.none", first, last));
    // A name that would smuggle a second command is not sent at all.
    EXPECT_FALSE(nntp::SelectGroup(client, "fj.test\r\nPOST", first, last));
    // An empty name fails before anything is sent, like the name holding CRLF above.
    EXPECT_FALSE(nntp::SelectGroup(client, "", first, last));
    nntp::CloseConnection(client);
    ASSERT_TRUE(server.WaitDone());
    // Only the two well-formed GROUP commands reach the server, so neither refused name was sent
    // at all.
    EXPECT_EQ(server.Received(), Lines({"GROUP fj.test", "GROUP fj.none", "QUIT", "EXIT"}));
}

// Five HEAD commands are pipelined: 423 and 412 are refusals, 221 replies pass their header lines
// on, and for HEAD 5 the server closes without a reply. HEAD 3 arrives in 1024-byte pieces 2ms
// apart.
TEST(Head, EachHeadReadsItsOwnReply) {
    ScriptedServer server;
    server.Greet(kGreeting)
        .Expect("HEAD 1", "423 no such article\r\n")
        .Expect("HEAD 2", "412 no newsgroup selected\r\n")
        .Expect("HEAD 3", "221 3 <c@test> head\r\nSubject: third\r\nFrom: x\r\n.\r\n",
                Delivery::Pieces(1024, 2ms))
        .Expect("HEAD 4", "221 4 <d@test>\r\nSubject: fourth\r\n.\r\n")
        .Expect("HEAD 5", "", Delivery::Whole(), After::Close);
    server.Start();
    test_support::ScopedPortRedirect redirect(server.Port());
    CNntpClient client;
    std::string message;
    ASSERT_TRUE(nntp::OpenConnection(client, "127.0.0.1", nntp::NntpAction::HeaderUpdate, message));
    std::vector<std::string> lines;
    auto collect = [&](const std::string& line) { lines.push_back(line); };
    // All five sent ahead of their replies, as the header update does.
    client.Send("HEAD 1\r\nHEAD 2\r\nHEAD 3\r\nHEAD 4\r\nHEAD 5\r\n");
    // Each ReadHeadReply consumes exactly one reply, so the next call starts at the next status
    // line, and refusals pass no lines to the callback.
    EXPECT_FALSE(nntp::ReadHeadReply(client, 1, collect));
    EXPECT_FALSE(nntp::ReadHeadReply(client, 2, collect));
    EXPECT_TRUE(lines.empty());
    EXPECT_TRUE(nntp::ReadHeadReply(client, 3, collect));
    // The status line and the terminating dot are not passed on; only the header lines between
    // them are.
    EXPECT_EQ(lines, Lines({"Subject: third", "From: x"}));
    lines.clear();
    EXPECT_TRUE(nntp::ReadHeadReply(client, 4, collect));
    EXPECT_EQ(lines, Lines({"Subject: fourth"}));
    EXPECT_FALSE(
        nntp::ReadHeadReply(client, 5, collect));  // the connection ended: no status at all
    nntp::CloseConnection(client);
    EXPECT_TRUE(server.WaitDone());
    EXPECT_EQ(server.Failure(), "");
}

// ARTICLE 5 answers with a bare "220" that has no space after the code, which ReadArticle refuses.
// ARTICLE 7 arrives one byte at a time, 1ms apart.
TEST(Article, OnlyA220WithBlankSucceeds) {
    const std::string article =
        "220 7 <g@test> article\r\nSubject: s\r\n\r\nbody\r\n..stuffed\r\n.\r\n";
    ScriptedServer server;
    server.Greet(kGreeting)
        .Expect("ARTICLE 5", "220\r\nSubject: s\r\n.\r\n")
        .Expect("ARTICLE 6", "423 no such article\r\n")
        .Expect("ARTICLE 7", article, Delivery::Pieces(1, 1ms));
    server.Start();
    test_support::ScopedPortRedirect redirect(server.Port());
    CNntpClient client;
    std::string message;
    ASSERT_TRUE(
        nntp::OpenConnection(client, "127.0.0.1", nntp::NntpAction::ArticleDisplay, message));
    std::vector<std::string> lines;
    auto collect = [&](const std::string& line) { lines.push_back(line); };
    // The bare 220 is refused, and the lines that follow it must not turn up in ARTICLE 6's or
    // ARTICLE 7's results.
    EXPECT_FALSE(nntp::ReadArticle(client, "5", collect));
    EXPECT_FALSE(nntp::ReadArticle(client, "6", collect));
    EXPECT_TRUE(lines.empty());
    EXPECT_TRUE(nntp::ReadArticle(client, "7", collect));
    EXPECT_EQ(lines, Lines({"Subject: s", "", "body", ".stuffed"}));  // the doubled dot undone
    // An article number holding CRLF is refused without being sent, which is why Received shows
    // only three ARTICLE commands.
    EXPECT_FALSE(nntp::ReadArticle(client, "8\r\nQUIT", collect));
    nntp::CloseConnection(client);
    ASSERT_TRUE(server.WaitDone());
    EXPECT_EQ(server.Received(), Lines({"ARTICLE 5", "ARTICLE 6", "ARTICLE 7", "QUIT", "EXIT"}));
}

// Two articles are posted: the first is accepted with 240, the second is refused with 441 after it
// is sent, and the third POST is refused up front with 440.
TEST(Post, TheExchangeAtCommandLevel) {
    ScriptedServer server;
    server.Greet(kGreeting)
        .Expect("POST", "340 send article\r\n")
        .ExpectArticle("240 article posted ok\r\n")
        .Expect("POST", "340 send article\r\n")
        .ExpectArticle("441 posting failed\r\n")
        .Expect("POST", "440 posting not allowed\r\n");
    server.Start();
    test_support::ScopedPortRedirect redirect(server.Port());
    CNntpClient client;
    std::string message, reply;
    ASSERT_TRUE(nntp::OpenConnection(client, "127.0.0.1", nntp::NntpAction::Posting, message));
    ASSERT_TRUE(nntp::BeginPost(client, reply));
    for (const char* line :
         {"Newsgroups: fj.test", "Subject: s", "", "first", ".", ".. two dots", "a\r\nb"})
        EXPECT_TRUE(nntp::SendPostLine(client, line));
    // EndPost sends the terminating dot and returns true only on the 240.
    EXPECT_TRUE(nntp::EndPost(client, reply));
    ASSERT_TRUE(nntp::BeginPost(client, reply));
    nntp::SendPostLine(client, "Subject: t");
    EXPECT_FALSE(nntp::EndPost(client, reply));
    // On failure the reply holds the server's whole status line, CRLF included.
    EXPECT_EQ(reply, "441 posting failed\r\n");
    EXPECT_FALSE(nntp::BeginPost(client, reply));
    EXPECT_EQ(reply, "440 posting not allowed\r\n");
    nntp::CloseConnection(client);
    ASSERT_TRUE(server.WaitDone());
    // On the wire, a lone "." went out as "..", ".. two dots" as "... two dots", and "a\r\nb" as
    // two separate lines; each EndPost added its own ".".
    EXPECT_EQ(server.Received(),
              Lines({"POST", "Newsgroups: fj.test", "Subject: s", "", "first", "..", "... two dots",
                     "a", "b", ".", "POST", "Subject: t", ".", "POST", "QUIT", "EXIT"}));
}

// The server answers HEAD 1 with a status and one header line, then stalls with no terminating
// dot, so the client keeps pumping while it waits.
TEST(Abandon, ClosingTheOwnerWhileAnActionWaits) {
    // The owner closes while the header update waits for a reply that never comes.
    ScriptedServer server;
    server.Greet(kGreeting)
        .Expect("GROUP fj.test", "211 3 1 3 fj.test\r\n")
        .Expect("HEAD 1", "221 1 <a> head\r\nSubject: s\r\n", Delivery::Whole(), After::Stall);
    server.Start();
    test_support::ScopedPortRedirect redirect(server.Port());
    bool closing = false;
    int pumps = 0;
    CNntpClient client;
    std::string message;
    ASSERT_TRUE(nntp::OpenConnection(client, "127.0.0.1", nntp::NntpAction::HeaderUpdate, message));
    long first = 0, last = 0;
    ASSERT_TRUE(nntp::SelectGroup(client, "fj.test", first, last));
    // The hook runs on each pump; from the third call on it returns false, and that false tells
    // the client to give up.
    client.SetPumpHook([&] {
        if (++pumps == 3) closing = true;  // the window's close box was pressed during a pump
        return !closing;
    });
    int headers = 0;
    for (long n = first; n <= last; ++n)
        test_support::Head(client, n, [&](const std::string&) { ++headers; });
    // The client reports itself abandoned, and only the one header line that arrived before the
    // stall reached the callback.
    EXPECT_TRUE(client.Abandoned());
    EXPECT_EQ(headers, 1);
    nntp::CloseConnection(client);
}

}  // namespace
