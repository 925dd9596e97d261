// The fast conversions against a byte-at-a-time model of the same rules, on random text made
// mostly of the bytes that steer them (escapes, designations, lead bytes, "=", "?").
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "textcodec/CTextConverter.h"
#include "textcodec/ViewerConverter.h"

namespace {

using uchar = unsigned char;

// Returns input without ESC unchanged. Otherwise an ESC with two bytes after it consumes all
// three: "$B" or "$@" turns double-byte mode on, "(B" or "(J" turns it off, and any other pair is
// dropped with the mode unchanged. In double-byte mode bytes go through JisPairToSjis two at a
// time.
std::string ModelJisToSjis(const std::string& in) {
    if (in.find('\x1b') == std::string::npos) return in;
    std::string out;
    bool dbl = false;
    std::size_t i = 0;
    const std::size_t n = in.size();
    // Reads in[i + 1] without a check because the branch before it copies the byte alone when i +
    // 1 == n.
    auto pair = [&] {
        uchar a = static_cast<uchar>(in[i]), b = static_cast<uchar>(in[i + 1]);
        CTextConverter::JisPairToSjis(a, b);
        if (a == 0 || b == 0) {  // never a zero byte: the pair stays as it is
            a = static_cast<uchar>(in[i]);
            b = static_cast<uchar>(in[i + 1]);
        }
        out += static_cast<char>(a);
        out += static_cast<char>(b);
        i += 2;
    };
    while (i < n) {
        if (in[i] == '\x1b') {
            // Fewer than two bytes follow the ESC, so the rest is copied as it is: with n = 5 and
            // the ESC at i = 3, 3 + 2 >= 5 copies "ESC x".
            if (i + 2 >= n) {
                out += in.substr(i);
                break;
            }
            const std::string seq = in.substr(i + 1, 2);
            if (seq == "(B" || seq == "(J") dbl = false;
            if (seq == "$B" || seq == "$@") dbl = true;
            i += 3;
        } else if (!dbl || i + 1 == n) {
            out += in[i++];
        } else {
            pair();
        }
    }
    return out;
}

// A lead byte with a byte after it becomes one JIS pair. "ESC $ B" is written only when a run
// starts, and "ESC ( B" is written before the next single byte and once more at the end if a run
// is still open. A lead byte in the last position is copied as a single byte.
std::string ModelSjisToJis(const std::string& in) {
    std::string out;
    bool dbl = false;
    for (std::size_t i = 0; i < in.size();) {
        const uchar c = static_cast<uchar>(in[i]);
        if (CTextConverter::IsLeadByte(c) && i + 1 < in.size()) {
            if (!dbl) out += "\x1b$B";
            dbl = true;
            uchar a = c, b = static_cast<uchar>(in[i + 1]);
            CTextConverter::SjisPairToJis(a, b);
            // Any result byte outside 0x21 to 0x7E makes the whole pair the mark below.
            if (a < 0x21 || a > 0x7E || b < 0x21 || b > 0x7E) {
                a = 0x22;  // the geta mark
                b = 0x2E;
            }
            out += static_cast<char>(a);
            out += static_cast<char>(b);
            i += 2;
        } else {
            if (dbl) out += "\x1b(B";
            dbl = false;
            out += in[i++];
        }
    }
    if (dbl) out += "\x1b(B";
    return out;
}

// Length is uniform over 0 to 80, so empty texts occur. Each byte is picked uniformly from
// alphabet, so a byte listed several times comes up more often.
std::string RandomText(std::mt19937& rng, const std::string& alphabet) {
    std::uniform_int_distribution<std::size_t> length(0, 80), pick(0, alphabet.size() - 1);
    std::string text(length(rng), ' ');
    for (char& c : text) c = alphabet[pick(rng)];
    return text;
}

// Besides matching the model, the output must be no longer than the input, since escapes are
// dropped and pairs stay two bytes, and it must hold no zero byte.
TEST(ReferenceModel, JisToSjisFollowsTheByteRules) {
    std::mt19937 rng(20240601);
    // ESC is listed three times so escape sequences are frequent.
    const std::string alphabet = "\x1b\x1b\x1b($BJ@I0A4;z!~ \r\x8a\xb1\x9f\x82\x22";
    for (int k = 0; k < 200000; ++k) {
        const std::string text = RandomText(rng, alphabet);
        const std::string got = CTextConverter::JisToSjis(text);
        ASSERT_EQ(got, ModelJisToSjis(text)) << testing::PrintToString(text);
        ASSERT_LE(got.size(), text.size());
        ASSERT_EQ(got.find('\0'), std::string::npos);
    }
}

// The first call reports through held how many bytes at the end of its piece it left unconverted.
// The second piece starts that many bytes before the cut and continues in the mode bDouble carries
// over. The joined result must equal one call on the whole text.
TEST(ReferenceModel, JisToSjisInTwoPiecesGivesTheWholeResult) {
    std::mt19937 rng(1234);
    const std::string alphabet = "\x1b\x1b\x1b($BJ@4A;z ";
    for (int k = 0; k < 100000; ++k) {
        const std::string text = RandomText(rng, alphabet);
        // The cut can be 0 or the full length, so an empty first or second piece is covered.
        const std::size_t cut = std::uniform_int_distribution<std::size_t>(0, text.size())(rng);
        bool bDouble = false;
        std::size_t held = 0;
        std::string got = CTextConverter::JisToSjis(text.substr(0, cut), bDouble, &held);
        got += CTextConverter::JisToSjis(text.substr(cut - held), bDouble, nullptr);
        ASSERT_EQ(got, CTextConverter::JisToSjis(text))
            << testing::PrintToString(text) << " " << cut;
    }
}

TEST(ReferenceModel, SjisToJisFollowsTheByteRules) {
    std::mt19937 rng(7);
    const std::string alphabet =
        "\x8a\xbf\x80\xa0\xe0\xfc\xff\xb1"
        "a \r\n\x1b\x40\x7e";
    for (int k = 0; k < 200000; ++k) {
        const std::string text = RandomText(rng, alphabet);
        ASSERT_EQ(CTextConverter::SjisToJis(text), ModelSjisToJis(text))
            << testing::PrintToString(text);
    }
}

// Nothing is compared here except that encoded header words hold no zero byte; every decoder must
// simply return on arbitrary input.
TEST(ReferenceModel, DecodersNeverFailOnNoise) {
    std::mt19937 rng(99);
    const std::string alphabet = "=?=?BbQqiIsSoO-22J0pP_aA3dD\x1b$(\x8a\xff YQ";
    for (int k = 0; k < 100000; ++k) {
        const std::string text = RandomText(rng, alphabet);
        CTextConverter::DecodeHeaderWords(text);
        viewer::CTextConverter::DecodeHeaderWords(text);
        CTextConverter::QpDecode(text);
        viewer::CTextConverter::QpDecode(text);
        CTextConverter::Base64Decode(text);
        const std::string encoded = CTextConverter::EncodeHeaderWords(text);
        ASSERT_EQ(encoded.find('\0'), std::string::npos);
        // substr(0, 5) clamps on texts shorter than five bytes.
        CTextConverter::FindLongestPrefix(text.substr(0, 5), text);
    }
}

}  // namespace
