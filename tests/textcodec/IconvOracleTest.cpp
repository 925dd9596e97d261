// Every JIS X 0208 character that glibc's iconv maps, checked against iconv as an independent
// implementation of ISO-2022-JP <-> CP932.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/support/Iconv.h"
#include "textcodec/CTextConverter.h"
#include "textcodec/ViewerConverter.h"

namespace {

using test_support::Iconv;

TEST(IconvOracle, EveryJisX0208CharacterMatchesIconv) {
    ASSERT_TRUE(Iconv("CP932", "ISO-2022-JP", "x")) << "iconv lacks ISO-2022-JP or CP932";
    int mapped = 0;
    for (int j1 = 0x21; j1 <= 0x7E; ++j1) {
        for (int j2 = 0x21; j2 <= 0x7E; ++j2) {
            std::string jis = "Re: \x1b$B";
            jis += static_cast<char>(j1);
            jis += static_cast<char>(j2);
            jis += "\x1b(B end";
            const auto sjis = Iconv("CP932", "ISO-2022-JP", jis);
            if (!sjis) continue;  // not a character in iconv's table
            ++mapped;
            SCOPED_TRACE(testing::Message() << std::hex << j1 << ' ' << j2);
            EXPECT_EQ(CTextConverter::JisToSjis(jis), *sjis);
            EXPECT_EQ(viewer::CTextConverter::JisToSjis(jis), *sjis);
            EXPECT_EQ(CTextConverter::SjisToJis(*sjis), jis);
            // iconv's way back, where it has one (it refuses six characters such as the wave dash).
            if (const auto back = Iconv("ISO-2022-JP", "CP932", *sjis)) {
                EXPECT_EQ(*back, jis);
            }
        }
    }
    // JIS X 0208 defines 6879 characters.
    EXPECT_GE(mapped, 6879);
}

TEST(IconvOracle, AWholeTextOfEveryCharacterMatchesIconvBothWays) {
    std::string jis;
    for (int j1 = 0x21; j1 <= 0x7E; ++j1) {
        std::string chars;
        for (int j2 = 0x21; j2 <= 0x7E; ++j2) {
            std::string one = "\x1b$B";
            one += static_cast<char>(j1);
            one += static_cast<char>(j2);
            if (!Iconv("CP932", "ISO-2022-JP", one)) continue;
            chars += static_cast<char>(j1);
            chars += static_cast<char>(j2);
        }
        if (!chars.empty()) jis += "line \x1b$B" + chars + "\x1b(B ok\r\n";
    }
    const auto sjis = Iconv("CP932", "ISO-2022-JP", jis);
    ASSERT_TRUE(sjis);
    EXPECT_EQ(CTextConverter::JisToSjis(jis), *sjis);
    EXPECT_EQ(CTextConverter::SjisToJis(*sjis), jis);
}

}  // namespace
