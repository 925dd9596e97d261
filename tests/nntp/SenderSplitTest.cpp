// The sender split of a From value, as the address book collects it.
#include <gtest/gtest.h>

#include "kestro/nntp/SenderSplit.h"
#include "tests/support/Iconv.h"

namespace {

using test_support::Sjis;

// Each case splits one From value and checks both outputs. A bare or bracketed address fills the
// name with the address, and a parenthesised comment stays as the name with its parentheses.
// Trailing space is dropped, two bare words split into name and address, and an unclosed quote or
// bracket leaves the name empty.
TEST(SplitSender, TheFormsOfAFromHeader) {
    struct Case {
        std::string from, name, address;
    } cases[] = {
        {"<taro@example.jp>", "taro@example.jp", "taro@example.jp"},
        {"taro@example.jp", "taro@example.jp", "taro@example.jp"},
        {"\"Taro Yamada\" <taro@example.jp>", "Taro Yamada", "taro@example.jp"},
        {"Taro Yamada <taro@example.jp>", "Taro Yamada", "taro@example.jp"},
        {"taro@example.jp (Taro Yamada)", "(Taro Yamada)", "taro@example.jp"},
        {"<taro@example.jp> (Taro)", "(Taro)", "taro@example.jp"},
        {Sjis("山田　太郎 <taro@example.jp>"), Sjis("山田　太郎"), "taro@example.jp"},
        {"Taro <taro@example.jp> ", "Taro", "taro@example.jp"},
        {"", "", ""},
        {"Taro Yamada", "Taro", "Yamada"},
        {"\"unclosed <taro@example.jp>", "", "unclosed <taro@example.jp"},
        {"<unclosed taro@example.jp", "", "unclosed taro@example.jp"},
    };
    for (const Case& c : cases) {
        // Both outputs start as "old" so every case proves SplitSender overwrites them, the empty
        // From included, where both must come back empty.
        std::string name = "old", address = "old";
        nntp::SplitSender(c.from, name, address);
        EXPECT_EQ(name, c.name) << c.from;
        EXPECT_EQ(address, c.address) << c.from;
    }
}

}  // namespace
