#pragma once
// The text a message window shows: every line of a message file, header and body alike, with
// its encoded words decoded and ISO-2022-JP turned into Shift-JIS, each line followed by CR LF.
#include <cstddef>
#include <filesystem>
#include <string>

#include "textcodec/Utf8.h"

namespace talux {

// Reads and decodes the whole file into text. False when the file cannot be opened (text is
// left empty). Files with LF line ends give the same text as with CR LF. With UTF-8 decoding on,
// encoded words in UTF-8 are decoded, and so are the lines of a text body (the message's or a
// MIME part's) whose charset is UTF-8, and such a body in base64 or quoted-printable shows its
// decoded text (soft line breaks joined). A text body in any other charset iconv knows
// (textcodec::CharsetToSjis) is shown in Shift-JIS the same way, in 7bit, 8bit, base64 and
// quoted-printable (ISO-2022-JP and US-ASCII in base64 and quoted-printable too); the soft line
// breaks of a body kestro's article cache decoded (textcodec::kSoftBreaksEncoding) are joined
// too. The MIME tree is followed by the walk kestro's article cache and split use
// (textcodec::CMimeWalk): text inside forwarded messages and after RFC 2231 boundaries is
// decoded too.
bool LoadMessageText(const std::filesystem::path& file, std::string& text,
                     textcodec::Utf8Decoding utf8 = textcodec::Utf8Decoding::On);

// The top offset after moving forward by lines text lines (lines end in LF); stops at the end.
std::size_t LinesForward(const std::string& text, std::size_t top, int lines);

// The top offset after moving back by lines text lines; stops at 0.
std::size_t LinesBack(const std::string& text, std::size_t top, int lines);

}  // namespace talux
