#pragma once
// iconv, the independent oracle for the character conversions: expected texts of the tests are
// written in UTF-8 and converted by it.
#include <iconv.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

namespace test_support {

// The whole text converted from one encoding to another (iconv names: "CP932", "ISO-2022-JP",
// "UTF-8", "UTF-16LE"), the shift back to ASCII included; nullopt when iconv lacks an encoding or
// refuses any byte of the text.
inline std::optional<std::string> Iconv(const char* to, const char* from, std::string_view in) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string out(in.size() * 4 + 16, '\0');
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char* dst = out.data();
    size_t dstLeft = out.size();
    size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    if (rc != static_cast<size_t>(-1)) rc = iconv(cd, nullptr, nullptr, &dst, &dstLeft);
    iconv_close(cd);
    if (rc == static_cast<size_t>(-1)) return std::nullopt;
    out.resize(out.size() - dstLeft);
    return out;
}

// UTF-8 text as Shift-JIS (code page 932) bytes; empty when iconv refuses it.
inline std::string Sjis(const std::string& utf8) {
    return Iconv("CP932", "UTF-8", utf8).value_or(std::string());
}

// UTF-8 text as ISO-2022-JP; empty when iconv refuses it.
inline std::string Jis(const std::string& utf8) {
    return Iconv("ISO-2022-JP", "UTF-8", utf8).value_or(std::string());
}

}  // namespace test_support

namespace test_support {

// UTF-8 text as Shift-JIS (code page 932) a character at a time, the geta mark 〓 for each
// character iconv cannot write in code page 932.
inline std::string SjisOrGeta(const std::string& utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const unsigned char b = static_cast<unsigned char>(utf8[i]);
        const std::size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        const auto sjis = Iconv("CP932", "UTF-8", utf8.substr(i, n));
        out += sjis ? *sjis : std::string("\x81\xAC");
        i += n;
    }
    return out;
}

}  // namespace test_support

namespace test_support {

// The three double-byte units that stand for a character code page 932 lacks inside the
// programs' Shift-JIS text: lead bytes 0x85, 0x86, 0x86, each with a trail byte that carries one
// base-188 digit of the code point (0-62 as 0x40-0x7E, 63-187 as 0x80-0xFC). Written here from
// that description, apart from the programs' own code.
inline std::string ExtensionUnits(char32_t cp) {
    auto trail = [](unsigned v) { return static_cast<char>(v < 63 ? 0x40 + v : 0x80 + v - 63); };
    const unsigned v = static_cast<unsigned>(cp);
    return {'\x85', trail(v / (188 * 188)), '\x86', trail(v / 188 % 188), '\x86', trail(v % 188)};
}

// UTF-8 text as the programs keep it in Shift-JIS: a character at a time, its code page 932
// bytes when iconv writes it there and reads it back as itself (or it is one of the JIS variants
// 〜 − ‖ — ¢ £ ¬, which code page 932 holds as ～ － ∥ ― ￠ ￡ ￢), else its extension units.
inline std::string SjisKept(const std::string& utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const unsigned char b = static_cast<unsigned char>(utf8[i]);
        const std::size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        const std::string one = utf8.substr(i, n);
        const auto sjis = Iconv("CP932", "UTF-8", one);
        static const std::string kVariants[] = {"〜", "−", "‖", "—", "¢", "£", "¬"};
        const bool bVariant = std::find(std::begin(kVariants), std::end(kVariants), one) !=
                              std::end(kVariants);
        if (sjis && !sjis->empty() && (bVariant || Iconv("UTF-8", "CP932", *sjis) == one)) {
            out += *sjis;
        } else {
            const auto utf32 = Iconv("UTF-32LE", "UTF-8", one).value_or(std::string(4, '\0'));
            char32_t cp = 0;
            for (int k = 3; k >= 0; --k) cp = cp << 8 | static_cast<unsigned char>(utf32[k]);
            out += ExtensionUnits(cp);
        }
        i += n;
    }
    return out;
}

}  // namespace test_support
