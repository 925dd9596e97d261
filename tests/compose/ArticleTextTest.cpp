// The article's text: the date in the machine's zone, the boundary, the line rule.
#include <gtest/gtest.h>

#include "kestro/compose/ArticleText.h"
#include "tests/compose/FixedPostTime.h"

using namespace compose;
using compose_testing::FixedTime;
using compose_testing::kMoment;
using compose_testing::LocalIn;

namespace {

// Shift-JIS.
const std::string kNihon = "\x93\xfa\x96\x7b";  // 日本
// The expected output of a Shift-JIS line, used by the line-rule test to check that the line is
// converted as well as dot-stuffed.
const std::string kJis = "\x1b$BF|K\\\x1b(B";   // 日本 in ISO-2022-JP

TEST(PostDate, EnglishNamesAndTheZoneOfTheMachine) {
    const struct {
        const char* tz;
        const char* text;
    } cases[] = {
        {"Asia/Tokyo", "Fri, 18 Dec 2026 21:05:09 +0900"},
        {"UTC", "Fri, 18 Dec 2026 12:05:09 +0000"},
        {"America/New_York", "Fri, 18 Dec 2026 07:05:09 -0500"},
        {"Asia/Kolkata", "Fri, 18 Dec 2026 17:35:09 +0530"},
        {"America/St_Johns", "Fri, 18 Dec 2026 08:35:09 -0330"},
        {"Pacific/Kiritimati", "Sat, 19 Dec 2026 02:05:09 +1400"},
    };
    // Every case formats the same instant, so only the zone changes the text. Half-hour offsets
    // keep their minutes (+0530, -0330), and at +1400 the date moves to the next day.
    for (const auto& c : cases) EXPECT_EQ(DateText(LocalIn(c.tz, kMoment)), c.text) << c.tz;
    // Single-digit fields keep two digits; a summer offset is the one of that day.
    EXPECT_EQ(DateText(LocalIn("Europe/Berlin", 1780297200)), "Mon, 01 Jun 2026 09:00:00 +0200");
}

TEST(PostBoundary, TickThenSecondsMinutesHours) {
    // The whole boundary is compared as one string, so any change in the order or width of its
    // fields fails here.
    EXPECT_EQ(MakeBoundary(FixedTime()), "----=_KESTROPB_0101_0911_00001a2b.090521");
}

// A dot is doubled only when it starts the line, so "x." is sent as it stands. With the HTML flag,
// closing BODY and HTML tags are dropped in any case of letters before the dot check runs:
// "</body>.tail</Html>" becomes ".tail" and is then sent as "..tail". Without the flag, those tags
// stay.
TEST(PostLineRule, DotsAreDoubledAndTheHtmlPartLosesItsClosingTags) {
    const struct {
        std::string line;
        bool bHtml;
        std::string sent;
    } cases[] = {
        {".", false, "..\r\n"},
        {".x", false, "..x\r\n"},
        {"..", false, "...\r\n"},
        {"x.", false, "x.\r\n"},
        {"", false, "\r\n"},
        {kNihon + ".", false, kJis + ".\r\n"},
        {"<P>end</BODY></HTML>", true, "<P>end\r\n"},
        {"</body>.tail</Html>", true, "..tail\r\n"},
        {"</BODY></HTML>", false, "</BODY></HTML>\r\n"},
    };
    for (const auto& c : cases) {
        // A fresh buffer for each case, since AppendArticleLine adds to what is already there.
        std::string out;
        AppendArticleLine(out, c.line, "\r\n", c.bHtml);
        EXPECT_EQ(out, c.sent) << c.line;
    }
    // With the HTML flag left out, the given line end is added unchanged after the text.
    std::string out;
    AppendArticleLine(out, "sig", "<BR>\r\n");
    EXPECT_EQ(out, "sig<BR>\r\n");
}

}  // namespace
