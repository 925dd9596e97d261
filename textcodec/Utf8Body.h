#pragma once
// The text of a UTF-8 body sent in base64 or quoted-printable, as lines of Shift-JIS.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace textcodec {

// Cuts converted Shift-JIS text that comes in pieces into lines: CR LF, a lone CR and a lone LF
// each end one (CR and LF are never part of a Shift-JIS character). line holds the line being
// built and afterCr whether the last byte was a CR; a line longer than maxLine is given as it is.
void CutSjisLines(std::string_view sjis, std::string& line, bool& afterCr, std::size_t maxLine,
                  std::vector<std::string>& lines);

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

}  // namespace textcodec
