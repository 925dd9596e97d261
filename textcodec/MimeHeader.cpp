/*
 * Parses MIME header lines and tracks where each line of a message falls in its multipart
 * structure. ForEachMimeParameter scans parameters for FindMimeParameter, which yields the
 * boundary and the charset, while ParseTransferEncoding and MatchDelimiter classify single lines.
 * CMimeHeader gathers one header's Content-Type, folded lines included, and its transfer encoding.
 * CMimePartWalk::Take sorts each line but never reads header lines itself: the caller must pass
 * every Header line to TakeHeaderLine before the empty line, because HeaderEnd reads what was
 * gathered.
 */
#include "textcodec/MimeHeader.h"

#include <strings.h>

#include "textcodec/Unfold.h"
#include "textcodec/Utf8.h"

namespace textcodec {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool StartsNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::size_t SkipBlanks(std::string_view text, std::size_t i) {
    while (i < text.size() && IsBlank(text[i])) ++i;
    return i;
}

}  // namespace

void ForEachMimeParameter(std::string_view value,
                          const std::function<void(std::string_view, std::string)>& take) {
    const std::size_t n = value.size();
    // Parameters start at the first ';', so the type before it is never taken; without any ';'
    // find gives npos and the loop does not run.
    std::size_t i = value.find(';');
    while (i < n) {
        ++i;  // past the ";"
        while (i < n && IsBlank(value[i])) ++i;
        const std::size_t nameStart = i;
        while (i < n && value[i] != '=' && value[i] != ';' && !IsBlank(value[i])) ++i;
        const std::string_view attribute = value.substr(nameStart, i - nameStart);
        while (i < n && IsBlank(value[i])) ++i;
        // An attribute with no '=' after it produces no call; the scan resumes at the next ';'.
        if (i < n && value[i] == '=') {
            ++i;
            while (i < n && IsBlank(value[i])) ++i;
            std::string parameter;
            if (i < n && value[i] == '"') {
                // A quoted string: a backslash takes the character after it as it is.
                for (++i; i < n && value[i] != '"'; ++i) {
                    if (value[i] == '\\' && i + 1 < n) ++i;
                    parameter += value[i];
                }
                if (i < n) ++i;  // the closing quote
            } else {
                const std::size_t start = i;
                while (i < n && value[i] != ';' && !IsBlank(value[i])) ++i;
                parameter.assign(value.substr(start, i - start));
            }
            take(attribute, std::move(parameter));
        }
        // Anything after a value up to the next ';' is skipped, so in "a=b c; d=e" the "c" is
        // dropped.
        i = value.find(';', i);
    }
}

std::optional<std::string> FindMimeParameter(std::string_view value, std::string_view name) {
    std::optional<std::string> found;
    ForEachMimeParameter(value, [&](std::string_view attribute, std::string parameter) {
        // The first matching parameter wins: for "; Boundary=a; boundary=b" the result is "a".
        if (!found && EqualsNoCase(attribute, name)) found = std::move(parameter);
    });
    return found;
}

bool IsTextBody(std::string_view contentType) {
    return contentType.empty() || StartsNoCase(contentType, "text");
}

std::string MultipartBoundary(std::string_view contentType) {
    if (IsTextBody(contentType)) return {};
    return FindMimeParameter(contentType, "boundary").value_or(std::string());
}

bool IsQuotedPrintableHeader(std::string_view line) {
    // A line shorter than the header never names the encoding.
    return StartsNoCase(line, "Content-Transfer-Encoding: quoted-printable");
}

TransferEncoding ParseTransferEncoding(std::string_view line) {
    constexpr std::string_view kName = "Content-Transfer-Encoding:";
    if (!StartsNoCase(line, kName)) return TransferEncoding::None;
    // Blanks are cut from both ends, so "Content-Transfer-Encoding:  Base64 \r" gives Base64.
    std::string_view value = line.substr(SkipBlanks(line, kName.size()));
    while (!value.empty() && IsBlank(value.back())) value.remove_suffix(1);
    if (EqualsNoCase(value, "quoted-printable")) return TransferEncoding::QuotedPrintable;
    if (EqualsNoCase(value, "base64")) return TransferEncoding::Base64;
    return TransferEncoding::Other;
}

Delimiter MatchDelimiter(std::string_view line, std::string_view boundary) {
    if (line.size() < boundary.size() + 2 || line[0] != '-' || line[1] != '-' ||
        !StartsNoCase(line.substr(2), boundary))
        return Delimiter::None;
    // For boundary "x": "--X" gives Part, "--x--" gives Closing, and "--x " with a trailing blank
    // gives None.
    const std::string_view rest = line.substr(2 + boundary.size());
    if (rest.empty()) return Delimiter::Part;
    return rest == "--" ? Delimiter::Closing : Delimiter::None;
}

void CMimeHeader::Take(std::string_view line) {
    // Once set, the quoted-printable flag stays set for the rest of the header, while m_encoding
    // keeps the last encoding named.
    if (IsQuotedPrintableHeader(line)) m_bQuotedPrintable = true;
    if (const TransferEncoding named = ParseTransferEncoding(line); named != TransferEncoding::None)
        m_encoding = named;
    // A folded line extends Content-Type only while that field is the one being read, and it never
    // ends the field.
    if (!line.empty() && (line[0] == '\t' || line[0] == ' ')) {
        if (m_bInContentType)
            m_strContentType += UnfoldTail(m_strContentType, line, FoldRule::Parameter);
    } else if (StartsNoCase(line, "Content-Type:")) {
        // 13 is the length of "Content-Type:".
        std::size_t at = 13;
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
        m_strContentType.assign(line.substr(at));
        m_bInContentType = true;
    } else {
        m_bInContentType = false;
    }
}

CMimePartWalk::Line CMimePartWalk::Take(std::string_view line) {
    // Every boundary met so far is checked, outer ones included, so a delimiter of an enclosing
    // body also ends a nested part.
    for (const std::string& boundary : m_boundaries) {
        const Delimiter kind = MatchDelimiter(line, boundary);
        if (kind == Delimiter::None) continue;
        // A new part starts with its own header; after the closing delimiter comes the
        // epilogue.
        m_bInHeader = kind == Delimiter::Part;
        m_bUtf8Body = false;
        m_strBodyCharset.clear();
        m_bodyEncoding = TransferEncoding::None;
        m_header.Reset();
        return Line::Delimiter;
    }
    // After a closing delimiter m_bInHeader is false, so the epilogue is read as body.
    if (!m_bInHeader) return Line::Body;
    if (!line.empty()) return Line::Header;
    m_bInHeader = false;
    // m_header is not reset here, so it goes on describing this body until the next delimiter.
    const std::string& type = m_header.ContentType();
    std::string boundary = MultipartBoundary(type);
    if (!boundary.empty()) m_boundaries.push_back(std::move(boundary));
    // A body that is not text gets an empty charset even when its type names one.
    m_strBodyCharset = IsTextBody(type) ? FindMimeParameter(type, "charset").value_or("") : "";
    m_bUtf8Body = IsUtf8Charset(m_strBodyCharset);
    // The quoted-printable flag takes precedence over the last encoding named.
    m_bodyEncoding =
        m_header.IsQuotedPrintable() ? TransferEncoding::QuotedPrintable : m_header.Encoding();
    return Line::HeaderEnd;
}

}  // namespace textcodec
