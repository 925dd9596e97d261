#pragma once
// The tables and small helpers the conversions of textcodec share. Internal to textcodec.
#include <cstddef>

#include "textcodec/Codec.h"

namespace textcodec::detail {

using uchar = unsigned char;

struct Tables {
    bool lead[256];
    // Shift-JIS pair -> JIS: first code by lead byte, plus one when the trail byte is >= 0x9F.
    uchar sjisFirst[256];
    uchar sjisSecond[256];
    uchar sjisFirstBump[256];
    // Base64 value of a character: its alphabet index, or the byte itself outside the alphabet.
    uchar base64Value[256];
    // Hexadecimal digit value, or 0xFF when the character is not a digit.
    uchar hexValue[256];
};

constexpr Tables MakeTables() {
    Tables t{};
    for (unsigned b = 0; b < 256; ++b) {
        t.lead[b] = IsLeadByte(static_cast<uchar>(b));
        t.sjisFirst[b] = static_cast<uchar>(b <= 0x9F ? 2 * b - 0xE1 : 2 * b - 0x161);
        t.sjisSecond[b] = static_cast<uchar>(b < 0x7F ? b - 0x1F : b < 0x9F ? b - 0x20 : b - 0x7E);
        t.sjisFirstBump[b] = b >= 0x9F ? 1 : 0;
        uchar v = static_cast<uchar>(b);
        if (b >= 'A' && b <= 'Z')
            v = static_cast<uchar>(b - 'A');
        else if (b >= 'a' && b <= 'z')
            v = static_cast<uchar>(b - 'a' + 26);
        else if (b >= '0' && b <= '9')
            v = static_cast<uchar>(b - '0' + 52);
        else if (b == '+')
            v = 62;
        else if (b == '/')
            v = 63;
        t.base64Value[b] = v;
        t.hexValue[b] = b >= '0' && b <= '9'   ? static_cast<uchar>(b - '0')
                        : b >= 'A' && b <= 'F' ? static_cast<uchar>(b - 'A' + 10)
                        : b >= 'a' && b <= 'f' ? static_cast<uchar>(b - 'a' + 10)
                                               : 0xFF;
    }
    return t;
}

inline constexpr Tables kTables = MakeTables();

inline constexpr char kToJis[] = {kEsc, '$', 'B'};
inline constexpr char kToAscii[] = {kEsc, '(', 'B'};

inline constexpr bool IsGraphic(unsigned code) { return code >= 0x21 && code <= 0x7E; }

// The JIS codes of the Shift-JIS pair s1 s2, written to o. A pair whose codes would not both be
// 7-bit graphic bytes (the IBM extensions, the user-defined area, broken pairs) gives the geta
// mark instead, so that a double-byte run never holds an 8-bit or control byte.
inline void PutJisPair(uchar s1, uchar s2, char* o) {
    const unsigned first = static_cast<uchar>(kTables.sjisFirst[s1] + kTables.sjisFirstBump[s2]);
    const unsigned second = kTables.sjisSecond[s2];
    const bool bOk = IsGraphic(first) && IsGraphic(second);
    o[0] = static_cast<char>(bOk ? first : kGetaJis[0]);
    o[1] = static_cast<char>(bOk ? second : kGetaJis[1]);
}

// One walk of SjisToJis over the text: with kWrite false it only measures the result, so that

}  // namespace textcodec::detail
