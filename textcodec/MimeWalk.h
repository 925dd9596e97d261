#pragma once
// The MIME part walk both programs share: the tree of a message (multipart bodies of any kind,
// forwarded messages, leaves) followed line by line, its headers read per RFC 2045 and RFC 2231,
// and the choice of the text part to show first. No files: the caller writes what it wants.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "textcodec/Unfold.h"

namespace textcodec {

// The value of the parameter name (compared ignoring case) of a header value such as a
// Content-Type ("multipart/mixed; boundary=x"), per RFC 2045 and RFC 2231: a plain value, quoted
// or bare; an extended one (name*=charset'language'%xx...); or continuations (name*0=, name*1*=,
// ... in any order), the first of which may carry the charset. An extended value comes in
// Shift-JIS (PartTextToSjis). Nothing when the parameter is not there.
std::optional<std::string> MimeParameter(std::string_view value, std::string_view name);

// Bytes in the named charset as the programs' Shift-JIS text (textcodec::CharsetToSjis); without
// a charset, or in one not known, the bytes stay as they are (ISO-2022-JP escapes in them are
// still read, as for every line the programs show).
std::string PartTextToSjis(std::string_view charset, std::string_view bytes);

// Base64 that comes in pieces (the lines of a body), every decoded byte kept, zero bytes too:
// characters outside the alphabet are passed over, and "=" ends a group early. carry holds the
// characters short of a group for the next piece; Base64End decodes what is left of it.
void Base64Piece(std::string_view text, std::string& carry, std::string& out);
void Base64End(std::string& carry, std::string& out);

enum class PartEncoding { Identity, QuotedPrintable, Base64, Uuencode };

// The transfer encoding kestro's article cache names for a quoted-printable body it decoded
// into another charset: 8bit text whose soft line breaks ("=" at a line end) are still there.
inline constexpr const char* kSoftBreaksEncoding = "8bit (soft line breaks kept)";

// What the walk read from the header of one entity (the message, a part, a forwarded message).
struct MimeEntity {
    enum class Kind {
        Leaf,       // a body of its own: the lines up to the next delimiter are its body
        Multipart,  // parts follow, each after a delimiter
        Message,    // a forwarded message (message/rfc822): its header follows at once
        Skipped,    // a multipart without boundary, or nested too deep: its lines are passed over
    };
    Kind kind = Kind::Leaf;
    std::string strType;         // media type in lower case: text/plain when none was given
    std::string strContentType;  // the Content-Type value as written
    PartEncoding encoding = PartEncoding::Identity;
    bool bEncodingNamed = false;  // a Content-Transfer-Encoding line was there
    bool bSoftBreaks = false;     // it named kSoftBreaksEncoding
    std::string strCharset;       // the charset parameter, empty without one
    std::string strFileName;      // filename (Content-Disposition), else name (Content-Type)
    int nDepth = 0;               // 0 the message itself; each multipart or message adds one
    int nLeaf = 0;                // a leaf: its number among leaves and forwarded headers, from 1
    // The header of a forwarded message: its number (taken before its own leaf's) and its main
    // lines (From, To, Subject, Date, those present, in this order, unfolded as FoldRule::Text
    // says).
    bool bForwarded = false;
    int nForwardedHeader = 0;
    std::vector<std::string> mainLines;

    bool IsText() const { return strType == "text/plain" || strType == "text/html"; }
};

// Follows a message line by line. Containers nested deeper than kMaxDepth are not entered: a
// multipart there is Skipped and a forwarded message a leaf. A header field is kept up to
// kMaxField bytes, so a header that never ends holds no more than that.
//
//   switch (walk.Take(line)) {
//   case Line::HeaderEnd: use walk.Entity(); walk.MarkShowable(id) for a part one can show
//   case Line::Body: a line of the body of walk.Entity() (a leaf)
//   ...
//   }
//   walk.Finish(); walk.Shown();
class CMimeWalk {
public:
    static constexpr std::size_t kMaxDepth = 32;
    static constexpr std::size_t kMaxField = 65536;

    enum class Line {
        Header,     // a line of a header
        HeaderEnd,  // the empty line that ends a header: Entity() describes what follows
        Body,       // a line of a leaf's body
        Delimiter,  // a delimiter or closing delimiter: the part before it ends here
        Skip,       // a preamble, an epilogue, or a line of a Skipped entity
    };

    CMimeWalk();
    Line Take(std::string_view line);
    // The entity whose header ended last; stays valid through its body.
    const MimeEntity& Entity() const { return m_entity; }

    // After HeaderEnd: the leaf just read (or, with bForwardedHeader, the header lines of the
    // forwarded message just read) is shown as id. Inside a multipart/alternative the last such
    // alternative is shown, elsewhere the first; a forwarded message shows its header lines only
    // when nothing of its body can be shown.
    void MarkShowable(int id, bool bForwardedHeader = false);
    // The end of the message: every container still open is closed.
    void Finish();
    // The id to show first, or -1 when nothing was marked.
    int Shown() const { return m_nShown; }

private:
    struct Container {
        bool bMessage = false;
        bool bAlternative = false;
        bool bDigest = false;
        std::string strBoundary;  // a multipart's; empty for a message
        int nShown = -1;
        int nForwardedHeader = -1;
    };
    enum class State { Header, Body, Skip };

    void TakeHeaderLine(std::string_view line);
    void EndHeader();
    void Offer(int id);
    void Close();  // the innermost container

    State m_state = State::Header;
    std::vector<Container> m_open;
    MimeEntity m_entity;
    int m_nLeaves = 0;
    int m_nShown = -1;
    // The header being read, field by field.
    std::string m_strContentType, m_strEncoding, m_strDisposition;
    std::vector<std::pair<int, std::string>> m_main;  // index into kMainFields, line
    std::string* m_pField = nullptr;                  // the field a continuation goes on
    FoldRule m_foldRule = FoldRule::Parameter;        // how a continuation joins that field
};

}  // namespace textcodec
