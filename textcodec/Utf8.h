#pragma once
// UTF-8 text (encoded words and bodies in charset UTF-8) turned into the programs' Shift-JIS
// (code page 932).
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace textcodec {

// Whether encoded words and text bodies in UTF-8 are decoded: on unless a setting turns it off.
// Off, they stay as the prefix lists leave them.
enum class Utf8Decoding { On, Off };

// The geta mark 〓 in Shift-JIS: what a character that code page 932 cannot hold becomes.
inline constexpr char kGetaSjis[] = "\x81\xAC";

// The UTF-8 text (up to its first zero byte) in Shift-JIS. A character code page 932 cannot hold becomes the geta mark; a
// byte that does not belong to a UTF-8 sequence becomes "?"; a byte-order mark is dropped. The
// result is never longer than the text, and every character of it is whole.
// With pnHeld given, a sequence cut off by the end of the text is left out and its length stored
// there, for the caller to put in front of the text that continues it; without it, such a
// sequence becomes "?" marks.
std::string Utf8ToSjis(std::string_view utf8, std::size_t* pnHeld = nullptr);

// The text of a UTF-8 body whose transfer encoding (base64, quoted-printable) does not keep its
// lines, turned into lines of Shift-JIS as the decoded bytes come in piece by piece. CR LF, a lone
// CR and a lone LF each end a line; a character cut by the end of a piece goes on in the next.
// A line longer than kMaxLine bytes is given in pieces (at character boundaries), so a body
// without line ends is never held whole. One object per body.
class CUtf8BodyText {
public:
    static constexpr std::size_t kMaxLine = 131071;

    // One line of a base64 body: its decoded bytes, as Add takes them.
    void AddBase64(std::string_view line, std::vector<std::string>& lines);
    // Decoded bytes: each line they complete is appended to lines.
    void Add(std::string_view utf8, std::vector<std::string>& lines);
    // The end of the body: what is left (a character cut off becomes "?") as a last line,
    // unless the text ended with a line end. The object then starts a new body.
    void Finish(std::vector<std::string>& lines);

private:
    std::string m_strBase64;  // base64 characters short of a group of four
    std::string m_strHeld;    // the start of a UTF-8 sequence cut by the end of a piece
    std::string m_strLine;    // the line being built, in Shift-JIS
    bool m_bAfterCr = false;  // the last byte was a CR: an LF now ends no line
};

// The charset parameter names UTF-8 ("utf-8" or "utf8", any case).
bool IsUtf8Charset(std::string_view charset);

}  // namespace textcodec
