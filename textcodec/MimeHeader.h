#pragma once
// What the article cache and the body split read from MIME headers: the Content-Type value and
// its parameters, the quoted-printable transfer encoding, and the delimiter lines of a
// multipart body.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace textcodec {

// Calls take(attribute, value) for each parameter of a header value, in order: a quoted value
// unquoted (a backslash takes the character after it as it is), a bare one up to a blank or ";".
void ForEachMimeParameter(std::string_view value,
                          const std::function<void(std::string_view, std::string)>& take);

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

// The transfer encoding a header's last "Content-Transfer-Encoding:" line names: none without
// one; Other for any value but quoted-printable and base64 (7bit, 8bit, binary, ...).
enum class TransferEncoding { None, QuotedPrintable, Base64, Other };
TransferEncoding ParseTransferEncoding(std::string_view line);  // None: not such a line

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
    TransferEncoding Encoding() const { return m_encoding; }

private:
    std::string m_strContentType;
    bool m_bInContentType = false;
    bool m_bQuotedPrintable = false;
    TransferEncoding m_encoding = TransferEncoding::None;
};

// Follows the MIME structure of a message line by line: the header of the message or of a part,
// the delimiters of the multipart bodies met so far, and the body of each part. One object per
// message.
//
//   switch (walk.Take(line)) {
//   case CMimePartWalk::Line::Header: walk.TakeHeaderLine(lineAsKept); break;
//   case CMimePartWalk::Line::Body: if (walk.IsUtf8Body()) ...
//   }
class CMimePartWalk {
public:
    enum class Line {
        Header,     // a line of a header: hand it to TakeHeaderLine
        HeaderEnd,  // the empty line that ends a header
        Delimiter,  // a delimiter or closing delimiter of a multipart body: a part ends here
        Body,       // a line of a body (or of a preamble or epilogue)
    };
    // Line: one received line, its encoded words decoded.
    Line Take(std::string_view line);
    void TakeHeaderLine(std::string_view line) { m_header.Take(line); }
    // The body being read is text whose Content-Type names the charset UTF-8.
    bool IsUtf8Body() const { return m_bUtf8Body; }
    // The charset parameter of the text body being read, as the header gave it; empty for a body
    // that is not text or names none.
    const std::string& BodyCharset() const { return m_strBodyCharset; }
    // The transfer encoding its header names (see CMimeHeader::Encoding).
    TransferEncoding BodyEncoding() const { return m_bodyEncoding; }

private:
    bool m_bInHeader = true;
    bool m_bUtf8Body = false;
    std::string m_strBodyCharset;
    TransferEncoding m_bodyEncoding = TransferEncoding::None;
    CMimeHeader m_header;                   // the header being read, or of the body being read
    std::vector<std::string> m_boundaries;  // of the multipart bodies met so far
};

}  // namespace textcodec
