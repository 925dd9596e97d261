#pragma once
// Text in any charset iconv knows (a MIME charset name or alias, in any case) turned into the
// programs' Shift-JIS (code page 932): the one owner of that conversion for encoded words and
// text bodies of both programs.
//
// A character code page 932 cannot hold is kept as extension units (platform/SjisExt.h); a byte
// (or unit) the charset cannot read becomes "?"; nothing stops the rest of the text. Zero bytes (from a
// broken text, or the zero code of UTF-16) are dropped. A charset that is not known (or a name
// that is not a charset name: longer than kMaxCharsetName, or holding other characters than
// letters, digits and "-_.:+()") leaves the bytes as they are.
//
// ISO-2022-JP and UTF-8 keep their own fast converters (JisToSjis, Utf8ToSjis); the Shift_JIS
// family (Shift_JIS, CP932, Windows-31J, MS_Kanji, ...) is read as code page 932, the programs'
// own text, so that 0x5C stays a backslash; every other name goes to glibc's iconv. UTF-16 and
// UTF-32 without a byte-order mark are read big-endian (RFC 2781).
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace textcodec {

inline constexpr std::size_t kMaxCharsetName = 64;

// Appends the bytes, read in charset, to out as Shift-JIS. False when the charset is unknown:
// the bytes are then appended as they are.
bool CharsetToSjis(std::string_view bytes, std::string_view charset, std::string& out);

// The bytes, read in charset, end in a character cut off (its first bytes only): a multi-byte
// charset's text that goes on elsewhere, such as an encoded word folded inside a character.
bool EndsInCutCharacter(std::string_view bytes, std::string_view charset);

// Whether CharsetToSjis knows the charset.
bool IsKnownCharset(std::string_view charset);

// The charset is one whose text is not made of ASCII lines (UTF-16, UTF-32, UCS-2, UCS-4 and
// their byte orders): a CR or LF byte may be part of a character, so such a body cannot be read
// line by line before it is converted.
bool IsWideCharset(std::string_view charset);

// The charset names ISO-2022-JP itself (not its -1/-2/-3 variants), in any case.
bool IsIso2022JpCharset(std::string_view charset);
// A body in this charset keeps its lines as they came (no charset, US-ASCII, ISO-2022-JP or
// UTF-8: the programs' own paths read them line by line).
bool IsLineKeptCharset(std::string_view charset);

// A text in one charset that comes in pieces, turned into Shift-JIS lines as the pieces come
// (the decoded bytes of a base64 or quoted-printable body). CR LF, a lone CR and a lone LF each
// end a line, found after conversion, so UTF-16 and UTF-32 bodies work too; a character cut by
// the end of a piece goes on in the next. A line longer than kMaxLine bytes is given in pieces.
// An unknown charset passes its bytes as they are, cut into lines at CR and LF.
class CCharsetBodyText {
public:
    static constexpr std::size_t kMaxLine = 131071;

    explicit CCharsetBodyText(std::string_view charset);
    ~CCharsetBodyText();
    CCharsetBodyText(const CCharsetBodyText&) = delete;
    CCharsetBodyText& operator=(const CCharsetBodyText&) = delete;

    bool IsKnown() const { return m_kind != Kind::Unknown; }
    // Decoded bytes: each line they complete is appended to lines.
    void Add(std::string_view bytes, std::vector<std::string>& lines);
    // One line of a base64 body: its decoded bytes (zero bytes kept), as Add takes them.
    void AddBase64(std::string_view line, std::vector<std::string>& lines);
    // One line of a quoted-printable body: its decoded bytes (zero bytes kept), then, unless the
    // line ends in a soft line break ("="), the LF byte its hard line break stands for (what
    // writers put there for UTF-16 and UTF-32 text too), once more text follows it.
    void AddQuotedPrintable(std::string_view line, std::vector<std::string>& lines);
    // The text of the line begun and not yet ended (a quoted-printable soft line break), taken
    // out; a character cut by the end of the last piece stays held for the next.
    std::string TakeLine();
    // The end of the body: what is left (a character cut off becomes "?") as a last line, unless
    // the text ended with a line end.
    void Finish(std::vector<std::string>& lines);

private:
    enum class Kind { Unknown, Utf8, Jis, Iconv };
    // Appends the Shift-JIS text to the lines, cut at CR and LF.
    void AddSjis(std::string_view sjis, std::vector<std::string>& lines);

    Kind m_kind = Kind::Unknown;
    void* m_cd = nullptr;     // the iconv descriptor (to UTF-8) of Kind::Iconv
    std::size_t m_nUnit = 1;  // the bytes a unreadable unit of the charset takes
    std::string m_strBase64;  // base64 characters short of a group of four
    std::string m_strHeld;    // the start of a character cut by the end of a piece
    bool m_bJisDouble = false;
    std::string m_strLine;      // the line being built, in Shift-JIS
    bool m_bAfterCr = false;    // the last byte was a CR: an LF now ends no line
    bool m_bQpLineEnd = false;  // a quoted-printable hard line break waits for text after it
};

}  // namespace textcodec
