#pragma once
// What the article cache and the body split read from MIME headers: the Content-Type value and
// its parameters, the quoted-printable transfer encoding, and the delimiter lines of a
// multipart body.
#include <optional>
#include <string>
#include <string_view>

namespace textcodec {

// The value of the parameter called name (compared ignoring case) in a Content-Type value
// ("multipart/mixed; boundary=x"). Parameters may come in any order, with a quoted or a bare
// value, with or without blanks around ";" and "=". Nothing when the parameter is not there.
std::optional<std::string> FindMimeParameter(std::string_view value, std::string_view name);

// A body of this Content-Type value is shown as one text: no type at all, or a "text" type.
bool IsTextBody(std::string_view contentType);

// The boundary of a multipart body: empty for a text body (IsTextBody), or when the type has no
// boundary parameter.
std::string MultipartBoundary(std::string_view contentType);

// The first 43 characters of the line are "Content-Transfer-Encoding: quoted-printable",
// ignoring case.
bool IsQuotedPrintableHeader(std::string_view line);

enum class Delimiter { None, Part, Closing };
// Whether line is the delimiter ("--" boundary) or the closing delimiter ("--" boundary "--")
// of boundary, the whole line compared ignoring case.
Delimiter MatchDelimiter(std::string_view line, std::string_view boundary);

// Reads one header (an article's or a part's) field by field: the Content-Type value and
// whether a line named the quoted-printable transfer encoding. A line that begins with a TAB
// continues the field before it without its TAB; one that begins with a blank continues it as
// it stands (mail and news programs fold long parameters such as the boundary that way).
class CMimeHeader {
public:
    void Take(std::string_view line);
    void Reset() { *this = CMimeHeader(); }
    // The value after "Content-Type:", leading blanks left out; empty without one.
    const std::string& ContentType() const { return m_strContentType; }
    bool IsQuotedPrintable() const { return m_bQuotedPrintable; }

private:
    std::string m_strContentType;
    bool m_bInContentType = false;
    bool m_bQuotedPrintable = false;
};

}  // namespace textcodec
