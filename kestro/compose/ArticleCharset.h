#pragma once
// The two forms in which an article leaves the program, both 7-bit. ISO-2022-JP, as ever; or
// UTF-8, for a text holding characters ISO-2022-JP cannot carry (kanji outside JIS X 0208 such
// as 髙 and 﨑, the NEC and IBM extensions of code page 932 such as ①, Ⅱ and ㈱, half-width
// katakana): its text parts in quoted-printable, the name and the subject as UTF-8 encoded
// words, so every character arrives as it was typed.
#include <string>
#include <string_view>
#include <vector>

namespace compose {

enum class ArticleCharset { Iso2022Jp, Utf8 };

// The charset parameter of a text part: "iso-2022-jp" or "UTF-8".
std::string_view CharsetName(ArticleCharset charset);
// The transfer encoding of a text part: "7bit" or "quoted-printable".
std::string_view TextEncoding(ArticleCharset charset);

// The Shift-JIS text with each character ISO-2022-JP cannot carry replaced by the geta mark 〓,
// so that SjisToJis gives JIS X 0208 and ASCII only, which every reader of ISO-2022-JP takes.
// A text that fits comes back as it is.
std::string JisOnly(std::string_view sjis);

// A Shift-JIS header value for an article in UTF-8: each run of words holding more than ASCII
// (the blanks between them included) becomes UTF-8 "B" encoded words of at most 75 characters,
// each with whole characters, folded one to a line (CR LF and a blank between them); ASCII
// words stay as they are. A word that looks like an encoded word is encoded too.
std::string Utf8HeaderValue(std::string_view sjis);

// One line of UTF-8 text in quoted-printable: the lines it becomes, each at most 76 characters,
// all but the last ended by a soft line break ("="), never inside a character or an "=XX".
// A blank or TAB at the end of the line is encoded; an empty line gives one empty line.
std::vector<std::string> QuotedPrintableLines(std::string_view utf8);

}  // namespace compose
