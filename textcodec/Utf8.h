#pragma once
// UTF-8 text (encoded words and bodies in charset UTF-8) turned into the programs' Shift-JIS
// (code page 932).
#include <cstddef>
#include <string>
#include <string_view>

namespace textcodec {

// Whether encoded words and text bodies in UTF-8 are decoded: on unless a setting turns it off.
// Off, they stay as the prefix lists leave them.
enum class Utf8Decoding { On, Off };

// The geta mark 〓 in Shift-JIS: what a character that ISO-2022-JP cannot carry becomes in an
// article posted in ISO-2022-JP, and what a broken extension unit reads as.
inline constexpr char kGetaSjis[] = "\x81\xAC";

// The UTF-8 text (up to its first zero byte) in Shift-JIS. A character code page 932 cannot hold
// (or would give back as another: ¥, ‾, tag characters) is kept as an extension unit
// (platform/SjisExt.h); a byte that does not belong to a UTF-8 sequence becomes "?"; a byte-order
// mark is dropped. Every character of the result is whole.
// With pnHeld given, a sequence cut off by the end of the text is left out and its length stored
// there, for the caller to put in front of the text that continues it; without it, such a
// sequence becomes "?" marks.
std::string Utf8ToSjis(std::string_view utf8, std::size_t* pnHeld = nullptr);

// The Shift-JIS text in UTF-8, for what must go out in UTF-8 (a login, an article in UTF-8).
// An extension unit gives its character, a broken one U+FFFD; a byte that does not begin a code
// page 932 character becomes "?".
std::string SjisToUtf8(std::string_view sjis);

// The charset parameter names UTF-8 ("utf-8" or "utf8", any case).
bool IsUtf8Charset(std::string_view charset);

}  // namespace textcodec
