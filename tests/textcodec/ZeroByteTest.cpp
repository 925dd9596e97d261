// Bytes that are no JIS codes (8-bit bytes inside a double-byte run, a control byte after a lead
// byte) can pair into a zero byte. A converted text ends there, as every text of the programs
// does at its first zero byte: no zero byte ever reaches a cache file, a header field or the wire.
#include <gtest/gtest.h>

#include "textcodec/CTextConverter.h"
#include "textcodec/ViewerConverter.h"

namespace {

TEST(ZeroByte, AConversionEndsWhereAPairGivesAZeroByte) {
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    } cases[] = {
        // 0x82 0x82 pairs into 0xF1 0x00.
        {"8-bit pair in a JIS run", "a\x1b$B\x82\x82$3\x1b(Bxyz", "a\xF1"},
        {"after a valid character", "\x1b$B$3\x82\x82\x1b(Bxyz", "\x82\xB1\xF1"},
        {"pair right after the escape", "\x1b$@\x82\x82", "\xF1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CTextConverter::JisToSjis(c.in), c.out);
        EXPECT_EQ(viewer::CTextConverter::JisToSjis(c.in), c.out);
    }
    // A lead byte before 0x1F gives the JIS codes 0x23 0x00.
    EXPECT_EQ(CTextConverter::SjisToJis("x\x82\x1F" "abc"), "x\x1b$B#");
}

}  // namespace
