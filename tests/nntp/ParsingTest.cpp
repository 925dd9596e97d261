// Reply splitting and parsing, the connect retry rule and the error texts.
#include <gtest/gtest.h>
#include <cerrno>
#include <climits>

#include "kestro/nntp/GroupList.h"
#include "kestro/nntp/NntpClient.h"
#include "kestro/nntp/NntpCommands.h"
#include "platform/net/WsaError.h"
#include "tests/support/NntpTestKit.h"

namespace {

using test_support::Sjis;

// Each case starts both outputs at "old", so a refused line must also clear them to empty. Only
// the first blank is taken: "a  b" leaves " b" after it, a leading blank gives an empty first
// part, and lines of thousands of characters are split like short ones.
TEST(SplitAtBlank, SplitsAtTheFirstBlank) {
    struct Case {
        std::string line;
        bool ok;
        std::string before, after;
    } cases[] = {
        {"200 news.example.com ready\r\n", true, "200", "news.example.com ready\r\n"},
        {"200", false, "", ""},
        {"", false, "", ""},
        {" leading", true, "", "leading"},
        {"a  b", true, "a", " b"},
        {std::string(2000, 'x') + " " + std::string(1500, 'y'), true, std::string(2000, 'x'),
         std::string(1500, 'y')},
    };
    for (const Case& c : cases) {
        std::string before = "old", after = "old";
        EXPECT_EQ(nntp::SplitAtBlank(c.line, before, after), c.ok) << c.line.substr(0, 40);
        EXPECT_EQ(before, c.before);
        EXPECT_EQ(after, c.after);
    }
}

// A LIST line needs four blank-separated fields (name, last, first, posting flag), and the fourth
// takes the rest of the line, blanks included. "a.b  1 y" shows that a doubled blank yields an
// empty field instead of being skipped, and "a.b 10 1" with only three fields is refused.
TEST(ParseListLine, SplitsTheFourFields) {
    struct Case {
        std::string line;
        bool ok;
        nntp::GroupListEntry entry;
    } cases[] = {
        {"fj.comp.misc 1200 1 y", true, {"fj.comp.misc", "1200", "1", "y"}},
        {"a.b 10 1", false, {"a.b", "", "", ""}},
        {"a.b 10 1 m extra words", true, {"a.b", "10", "1", "m extra words"}},
        {"a.b  1 y", true, {"a.b", "", "1", "y"}},
        {" 1 2 y", true, {"", "1", "2", "y"}},
        {".", false, {}},
        {std::string(1500, 'g') + " 9 3 n", true, {std::string(1500, 'g'), "9", "3", "n"}},
        {"g 1 2 " + std::string(1100, 'f'), true, {"g", "1", "2", std::string(1100, 'f')}},
    };
    for (const Case& c : cases) {
        // Every field is seeded with "x" so that a field the parser forgot to set would show up.
        // The fields are compared only for lines the parser accepts.
        nntp::GroupListEntry e{"x", "x", "x", "x"};
        EXPECT_EQ(nntp::ParseListLine(c.line, e), c.ok) << c.line.substr(0, 40);
        if (c.ok) {
            EXPECT_EQ(e.strName, c.entry.strName);
            EXPECT_EQ(e.strLast, c.entry.strLast);
            EXPECT_EQ(e.strFirst, c.entry.strFirst);
            EXPECT_EQ(e.strPost, c.entry.strPost);
        }
    }
}

// A group is shown under its server as its dotted components; a name with an empty component
// would lose it (and name another group), so it is one item, whole.
TEST(GroupTreeComponents, SplitsAtDotsUnlessAComponentIsEmpty) {
    using V = std::vector<std::string>;
    // An empty name gives no components at all. Any empty component, whether leading, trailing or
    // between two dots, keeps the whole name as one item. A slash is not a separator, so "a/b.c"
    // gives "a/b" and "c".
    struct Case {
        std::string group;
        V components;
    } cases[] = {
        {"fj.comp.lang", {"fj", "comp", "lang"}},
        {"solo", {"solo"}},
        {"", {}},
        {".", {"."}},
        {"..", {".."}},
        {"../../x", {"../../x"}},
        {"a..b", {"a..b"}},
        {".hidden", {".hidden"}},
        {"trailing.", {"trailing."}},
        {"a/b.c", {"a/b", "c"}},
    };
    for (const Case& c : cases) EXPECT_EQ(nntp::GroupTreeComponents(c.group), c.components) << c.group;
}

// The status must be exactly "211" followed by a blank, so "2110" is refused. Tokens three and
// four are read by their leading digits: "x1" gives 0 and "3y" gives 3. An overflowing number
// clamps to LONG_MAX, and the group name may be missing.
TEST(ParseGroupReply, TakesTokensThreeAndFour) {
    struct Case {
        std::string reply;
        bool ok;
        long first, last;
    } cases[] = {
        {"211 126 300 425 fj.test\r\n", true, 300, 425},
        {"211 0 1 0 kestro.test.empty\r\n", true, 1, 0},
        {"211 3 1 3\r\n", true, 1, 3},
        {"211 3 x1 3y z\r\n", true, 0, 3},
        {"211\r\n", false, 0, 0},
        {"411 no such group\r\n", false, 0, 0},
        {"2110 1 2 3 g\r\n", false, 0, 0},
        {"211 1 99999999999999999999999 5 g\r\n", true, LONG_MAX, 5},
        {"211 1 2 3 " + std::string(100, ' ') + "\r\n", true, 2, 3},
    };
    for (const Case& c : cases) {
        long first = -1, last = -1;
        EXPECT_EQ(nntp::ParseGroupReply(c.reply, first, last), c.ok) << c.reply;
        if (c.ok) {
            EXPECT_EQ(first, c.first);
            EXPECT_EQ(last, c.last);
        }
    }
}

// A bare "221" counts as multi-line while "2210 x" and "22" do not: the code must be three digits
// ending the line or followed by a blank. Codes like 240 or 211 are single-line.
TEST(IsMultiLineStatus, KnowsTheMultiLineCodes) {
    for (const char* yes :
         {"215 list follows", "220 1 <a@b> article", "221 1 <a@b> head", "222 1 <a> body",
          "224 overview", "101 capabilities", "100 help", "230 new news", "231 new groups", "221"})
        EXPECT_TRUE(nntp::IsMultiLineStatus(yes)) << yes;
    for (const char* no : {"200 ready", "211 1 1 1 g", "423 no such article", "340 send", "2210 x",
                           "22", "", "abc def", "240 ok"})
        EXPECT_FALSE(nntp::IsMultiLineStatus(no)) << no;
}

// Only WSAEADDRINUSE is retried, and the total is capped at 100 attempts. For example, 99 failures
// then a success gives 100 attempts and true, while 100 or 150 failures stop at attempt 100 with
// false. WSAECONNREFUSED ends at once, and WSAEISCONN counts as connected.
TEST(ConnectWithRetry, FollowsTheRetryRule) {
    struct Case {
        std::vector<int> errors;  // the failures before a success (or all failures)
        bool succeedAfter;
        bool result;
        int attempts;
    } cases[] = {
        {{}, true, true, 1},
        {{platform::WSAECONNREFUSED}, false, false, 1},
        {{platform::WSAEISCONN}, false, true, 1},
        {std::vector<int>(5, platform::WSAEADDRINUSE), true, true, 6},
        {std::vector<int>(99, platform::WSAEADDRINUSE), true, true, 100},
        {std::vector<int>(100, platform::WSAEADDRINUSE), false, false, 100},
        {std::vector<int>(150, platform::WSAEADDRINUSE), false, false, 100},
    };
    for (const Case& c : cases) {
        int attempts = 0;
        int last = 0;
        // The first lambda is one connect attempt and the second reports the error of the last
        // failed one.
        bool result = nntp::ConnectWithRetry(
            [&] {
                ++attempts;
                // While failures remain in the list, the attempt records the next error and fails.
                // After that, it returns the case's final outcome.
                if (attempts <= static_cast<int>(c.errors.size())) {
                    last = c.errors[attempts - 1];
                    return false;
                }
                return c.succeedAfter;
            },
            [&] { return last; });
        EXPECT_EQ(result, c.result) << c.errors.size();
        EXPECT_EQ(attempts, c.attempts) << c.errors.size();
    }
}

// EPIPE maps to 10054, the connection-reset code, and 0 stays 0. An errno with no mapping, such as
// ENOENT, becomes WSASYSCALLFAILURE.
TEST(WsaErrorFromErrno, MapsTheTextedErrors) {
    struct Case {
        int err, wsa;
    } cases[] = {
        {EFAULT, 10014},
        {EINVAL, 10022},
        {EMFILE, 10024},
        {EWOULDBLOCK, 10035},
        {EINPROGRESS, 10036},
        {ENOTSOCK, 10038},
        {EDESTADDRREQ, 10039},
        {EAFNOSUPPORT, 10047},
        {EADDRINUSE, 10048},
        {EADDRNOTAVAIL, 10049},
        {ENETDOWN, 10050},
        {ENETUNREACH, 10051},
        {ENOBUFS, 10055},
        {EISCONN, 10056},
        {ETIMEDOUT, 10060},
        {ECONNREFUSED, 10061},
        {EPIPE, 10054},
        {0, 0},
        {ENOENT, platform::WSASYSCALLFAILURE},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::WsaErrorFromErrno(c.err), c.wsa) << c.err;
}

TEST(ErrorText, GivesTheJapaneseTextOfEachCode) {
    // The client only reports the error of its last operation; drive it to each code through a
    // failing operation where one exists, and check the table through a code no operation gives.
    struct Case {
        int code;
        const char* text;
    } cases[] = {
        {10014, "引数 nSockAddrLen が不正です。"},
        {10022, "ホスト アドレスが無効です。"},
        {10024, "利用できるファイル ディスクリプタがありません。"},
        {10035, "ソケットが非ブロッキングになっていて、接続が完了できません。 "},
        {10036, "実行中の Windows ソケット操作がブロッキングされています。"},
        {10038, "ディスクリプタがソケットではありません。"},
        {10039, "宛先アドレスが必要です。"},
        {10047, "指定したアドレス ファミリは、このソケットではサポートしていません。"},
        {10048, "指定したアドレスは使用中です。"},
        {10049, "指定したアドレスは、ローカル マシンからは利用できません。"},
        {10050,
         "Windows ソケットのインプリメントが、ネットワーク サブシステムの異常を検出しました。"},
        {10051, "現時点で、ホストからネットワークに到達できません。"},
        {10055, "利用できるバッファ領域がありません。ソケットは接続できません。"},
        {10056, "ソケットは既に接続されています。"},
        {10060, "接続を試みましたが、タイムアウトで接続を確立できませんでした。"},
        {10061, "接続を試みましたが、リジェクトされました。"},
        {10093, "この API を使う前に AfxSocketInit の呼び出しが正常終了していることが必要です。"},
        {10054, ""},
        {10004, ""},
        {0, ""},
    };
    // Texts are compared after Sjis, so every character counts, including the trailing blank of
    // the 10035 text. 10054 has no text even though the errno mapping can produce it, and unknown
    // codes and 0 give an empty string.
    for (const Case& c : cases) EXPECT_EQ(nntp::ErrorTextFor(c.code), Sjis(c.text)) << c.code;
}

TEST(ErrorText, IsTheTextOfTheLastError) {
    CNntpClient client;
    // Without Startup, Connect fails with 10093 before it tries the network.
    EXPECT_FALSE(client.Connect("127.0.0.1", 119));  // no Startup
    EXPECT_EQ(client.LastError(), 10093);
    EXPECT_EQ(
        client.ErrorText(),
        Sjis("この API を使う前に AfxSocketInit の呼び出しが正常終了していることが必要です。"));
    // The host is set before Startup because Startup refuses an empty host. The name does not
    // resolve, so Connect then reports 10022.
    client.SetHost("no such host");
    EXPECT_TRUE(client.Startup());
    EXPECT_FALSE(client.Connect("no such host", 119));
    EXPECT_EQ(client.LastError(), 10022);
    EXPECT_EQ(client.ErrorText(), Sjis("ホスト アドレスが無効です。"));
}

TEST(Startup, RefusesAnEmptyHost) {
    CNntpClient client;
    // A failed Startup leaves the client as if never started, so Connect still reports 10093.
    EXPECT_FALSE(client.Startup());
    EXPECT_FALSE(client.Connect("127.0.0.1", 119));
    EXPECT_EQ(client.LastError(), 10093);
}

TEST(ParseGroupReply, GivesTheCountWhenAskedFor) {
    long first = -1, last = -1, count = -1;
    // When the optional pointer is given, it receives token two as the article count.
    EXPECT_TRUE(nntp::ParseGroupReply("211 500 1 2000000 fj.test", first, last, &count));
    EXPECT_EQ(count, 500);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, 2000000);
    // A refused reply still writes the count, setting it to 0 rather than leaving the earlier 500.
    EXPECT_FALSE(nntp::ParseGroupReply("411 no such group", first, last, &count));
    EXPECT_EQ(count, 0);
}

}  // namespace
