/*
 * Walks a MIME message one line at a time and keeps a stack of open containers, one for each
 * multipart or forwarded message it has entered. Take sorts each line into a kind. Delimiters are
 * matched against the open multiparts from the innermost out. While a header is being read,
 * Content-Type, Content-Transfer-Encoding, Content-Disposition and a forwarded message's main
 * fields are gathered. At the empty line EndHeader turns them into a MimeEntity and then either
 * pushes a container or starts a body. MarkShowable and Offer record the chosen part in the
 * innermost container, and Close hands that choice to the parent until Finish empties the stack.
 */
#include "textcodec/MimeWalk.h"

#include <strings.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "textcodec/Charset.h"
#include "textcodec/Codec.h"
#include "textcodec/MimeHeader.h"
#include "textcodec/Unfold.h"

namespace textcodec {
namespace {

// The forwarded message's header lines that are shown, in this order.
constexpr std::array<std::string_view, 4> kMainFields = {"From:", "To:", "Subject:", "Date:"};

// Continuation indexes beyond this are not taken: a value is never built of more pieces.
constexpr int kMaxSection = 999;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The size test comes first so that strncasecmp never reads past the end of text, which need not
// be NUL-terminated.
bool StartsNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && StartsNoCase(a, b);
}

// CR and LF count as blanks here, so a value that still has its line ending trims clean.
std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

// Only ASCII letters change, so Shift-JIS bytes pass through as they are.
std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// RFC 2231: "%xx" is the byte xx; everything else stands for itself.
std::string PercentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A "%" needs two hex digits after it. For example, "a%20b" gives "a b", while a trailing
        // "%4" or "%zz" is copied as written.
        if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
            HexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// charset'language'text: the charset, and the text after the second quote. Without the two
// quotes the whole is text.
std::string_view SplitCharset(std::string_view value, std::string_view& charset) {
    charset = {};
    const std::size_t first = value.find('\'');
    if (first == std::string_view::npos) return value;
    const std::size_t second = value.find('\'', first + 1);
    if (second == std::string_view::npos) return value;
    charset = value.substr(0, first);
    return value.substr(second + 1);
}

// One RFC 2231 continuation piece: its index, whether its attribute ended in "*"
// (percent-encoded), and its raw value.
struct Section {
    int nIndex;
    bool bEncoded;
    std::string strValue;
};

}  // namespace

// Sorts every attribute of value into one of three slots: the plain name, name* (extended), or
// name*N / name*N* (pieces). Then it builds the result with the extended form first, the pieces
// next and the plain value last.
std::optional<std::string> MimeParameter(std::string_view value, std::string_view name) {
    std::optional<std::string> plain, extended;
    std::vector<Section> sections;
    ForEachMimeParameter(value, [&](std::string_view attribute, std::string parameter) {
        if (EqualsNoCase(attribute, name)) {
            // Only the first plain occurrence is kept, and later duplicates are ignored.
            if (!plain) plain = std::move(parameter);
            return;
        }
        // The character after the name must be "*". This keeps "charsetx" from matching "charset".
        if (!StartsNoCase(attribute, name) || attribute.size() <= name.size() ||
            attribute[name.size()] != '*')
            return;
        std::string_view rest = attribute.substr(name.size() + 1);
        if (rest.empty()) {
            if (!extended) extended = std::move(parameter);
            return;
        }
        // For example, "name*12*" leaves "12" and an encoded piece. Allowing at most three digits
        // keeps stoi within int.
        const bool bEncoded = rest.back() == '*';
        if (bEncoded) rest.remove_suffix(1);
        if (rest.empty() || rest.size() > 3 ||
            rest.find_first_not_of("0123456789") != std::string_view::npos)
            return;
        const int index = std::stoi(std::string(rest));
        if (index <= kMaxSection) sections.push_back({index, bEncoded, std::move(parameter)});
    });

    std::string_view charset;
    // The extended value wins over pieces and over a plain value. It is always passed through
    // PartTextToSjis, even with an empty charset.
    if (extended) {
        const std::string_view text = SplitCharset(*extended, charset);
        return PartTextToSjis(charset, PercentDecoded(text));
    }
    if (sections.empty()) return plain;
    std::stable_sort(sections.begin(), sections.end(),
                     [](const Section& a, const Section& b) { return a.nIndex < b.nIndex; });
    // If no piece 0 is present, the pieces are unusable, so the plain value (or nothing) is
    // returned.
    if (sections.front().nIndex != 0) return plain;
    std::string bytes;
    int next = 0;
    for (const Section& section : sections) {
        // The sort is stable, so duplicates keep their arrival order. For example, indexes 0, 1,
        // 1, 3 use 0 and the first 1, skip the second 1, and stop at 3.
        if (section.nIndex != next) {
            if (section.nIndex < next) continue;  // the same section twice: the first counts
            break;                                // a gap ends the value
        }
        ++next;
        std::string_view text = section.strValue;
        // Only an encoded piece 0 carries charset'language', as in the extended form.
        if (section.nIndex == 0 && section.bEncoded) text = SplitCharset(text, charset);
        bytes += section.bEncoded ? PercentDecoded(text) : std::string(text);
    }
    // Without a charset the joined bytes are returned unconverted.
    return charset.empty() ? bytes : PartTextToSjis(charset, bytes);
}

std::string PartTextToSjis(std::string_view charset, std::string_view bytes) {
    std::string out;
    // The charset name is trimmed before lookup, so " utf-8 " is looked up as "utf-8".
    if (CharsetToSjis(bytes, Trimmed(charset), out)) return out;
    // No charset, or one not known: the bytes as they are, ISO-2022-JP escapes still read.
    if (bytes.find(kEsc) != std::string_view::npos) return JisToSjis(bytes);
    return std::string(Terminated(bytes));
}

namespace {

// Returns -1 for "=" and for every character outside the alphabet.
int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// The bytes of up to four characters of the alphabet (two give one byte, three give two).
void DecodeGroup(std::string_view group, std::string& out) {
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 4; ++k)
        v = (v << 6) | std::uint32_t(k < group.size() ? Base64Value(group[k]) : 0);
    const std::size_t bytes = group.size() >= 2 ? group.size() - 1 : 0;
    for (std::size_t k = 0; k < bytes; ++k) out += static_cast<char>(v >> (16 - 8 * k));
}

}  // namespace

// Splits across pieces are harmless. For example, "QU" then "JD" leaves "QU" in carry, and the
// second piece completes "QUJD", which decodes to "ABC". A second "=" flushes an empty carry and
// adds nothing.
void Base64Piece(std::string_view text, std::string& carry, std::string& out) {
    for (const char c : text) {
        if (c == '=') {
            Base64End(carry, out);
            continue;
        }
        if (Base64Value(c) < 0) continue;
        carry += c;
        if (carry.size() == 4) {
            DecodeGroup(carry, out);
            carry.clear();
        }
    }
}

void Base64End(std::string& carry, std::string& out) {
    DecodeGroup(carry, out);
    carry.clear();
}

CMimeWalk::CMimeWalk() = default;

// Delimiters are checked before the state, so a delimiter ends a body, a header or a skipped
// region alike. Message containers have no boundary and are passed over.
CMimeWalk::Line CMimeWalk::Take(std::string_view line) {
    if (line.size() >= 2 && line[0] == '-' && line[1] == '-') {
        for (std::size_t k = m_open.size(); k-- > 0;) {
            const Container& open = m_open[k];
            if (open.bMessage) continue;
            const Delimiter kind = MatchDelimiter(line, open.strBoundary);
            if (kind == Delimiter::None) continue;
            while (m_open.size() > k + 1) Close();
            // Whatever header was half-read belongs to the part that just ended, so it is dropped.
            m_strContentType.clear();
            m_strEncoding.clear();
            m_strDisposition.clear();
            m_main.clear();
            m_pField = nullptr;
            if (kind == Delimiter::Part) {
                m_state = State::Header;
            } else {
                Close();  // the epilogue follows
                m_state = State::Skip;
            }
            return Line::Delimiter;
        }
    }
    switch (m_state) {
    case State::Body:
        return Line::Body;
    case State::Skip:
        return Line::Skip;
    case State::Header:
        break;
    }
    // The empty line ends the header, and EndHeader decides what the following lines are.
    if (line.empty()) {
        EndHeader();
        return Line::HeaderEnd;
    }
    TakeHeaderLine(line);
    return Line::Header;
}

// Continuation lines join the field they follow through UnfoldTail under that field's FoldRule,
// and each field is capped at kMaxField bytes.
void CMimeWalk::TakeHeaderLine(std::string_view line) {
    const auto append = [](std::string& field, std::string_view text) {
        // For example, with a field at 65530 bytes and 10 more to add, only 6 are appended.
        if (field.size() < kMaxField)
            field.append(text.substr(0, std::min(text.size(), kMaxField - field.size())));
    };
    // line[0] is safe because Take never passes an empty line here. A continuation of a field that
    // is not kept is dropped, since m_pField is null.
    if (line[0] == ' ' || line[0] == '\t') {
        if (m_pField) append(*m_pField, UnfoldTail(*m_pField, line, m_foldRule));
        return;
    }
    // A new field line ends the previous field, so a later continuation cannot reach the old one.
    m_pField = nullptr;
    m_foldRule = FoldRule::Parameter;
    const auto value = [&line](std::size_t nameSize) {
        std::size_t at = nameSize;
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
        return line.substr(at);
    };
    // The numbers passed to value are the lengths of the field names, such as 13 for
    // "Content-Type:". Here a repeated field replaces the earlier one.
    if (StartsNoCase(line, "Content-Type:")) {
        m_strContentType.clear();
        m_pField = &m_strContentType;
        append(m_strContentType, value(13));
    } else if (StartsNoCase(line, "Content-Transfer-Encoding:")) {
        m_strEncoding.clear();
        m_pField = &m_strEncoding;
        append(m_strEncoding, value(26));
    } else if (StartsNoCase(line, "Content-Disposition:")) {
        m_strDisposition.clear();
        m_pField = &m_strDisposition;
        append(m_strDisposition, value(20));
    } else if (!m_open.empty() && m_open.back().bMessage) {
        // A forwarded message's header: its main lines are kept as they stand, unfolded.
        for (std::size_t f = 0; f < kMainFields.size(); ++f) {
            // Main fields keep the whole line, name included, and unfold under FoldRule::Text.
            if (!StartsNoCase(line, kMainFields[f])) continue;
            if (std::any_of(m_main.begin(), m_main.end(),
                            [f](const auto& kept) { return kept.first == int(f); }))
                break;  // the first of each counts
            m_main.emplace_back(int(f), std::string());
            m_pField = &m_main.back().second;
            m_foldRule = FoldRule::Text;
            append(*m_pField, line);
            break;
        }
    }
}

void CMimeWalk::EndHeader() {
    MimeEntity entity;
    // The depth is the number of containers open around this entity's header.
    entity.nDepth = static_cast<int>(m_open.size());
    entity.strContentType = m_strContentType;
    const bool bInDigest = !m_open.empty() && m_open.back().bDigest;
    // The media type is the part before ";", trimmed. For example, "Text/HTML; charset=x" gives
    // "text/html". Without a "/" the default is message/rfc822 inside a digest and text/plain
    // elsewhere.
    const std::string_view type =
        Trimmed(std::string_view(m_strContentType)
                    .substr(0, std::min(m_strContentType.size(), m_strContentType.find(';'))));
    if (type.find('/') == std::string_view::npos)
        entity.strType = bInDigest ? "message/rfc822" : "text/plain";
    else
        entity.strType = Lower(type);

    // An unknown encoding name leaves encoding at Identity, but bEncodingNamed is still set.
    const std::string encoding = Lower(Trimmed(m_strEncoding));
    entity.bEncodingNamed = !encoding.empty();
    entity.bSoftBreaks = encoding == kSoftBreaksEncoding;
    if (encoding == "quoted-printable")
        entity.encoding = PartEncoding::QuotedPrintable;
    else if (encoding == "base64")
        entity.encoding = PartEncoding::Base64;
    else if (encoding == "x-uuencode" || encoding == "uuencode" || encoding == "x-uue" ||
             encoding == "uue")
        entity.encoding = PartEncoding::Uuencode;

    entity.strCharset = MimeParameter(m_strContentType, "charset").value_or(std::string());
    auto name = MimeParameter(m_strDisposition, "filename");
    // An empty filename falls back to name, just as a missing one does.
    if (!name || name->empty()) name = MimeParameter(m_strContentType, "name");
    entity.strFileName = name.value_or(std::string());

    if (!m_open.empty() && m_open.back().bMessage) {
        entity.bForwarded = true;
        // The forwarded header draws its number from the leaf counter, so it comes before any leaf
        // inside the message.
        entity.nForwardedHeader = ++m_nLeaves;
        // Sorting by kMainFields index puts the lines in From, To, Subject, Date order, whatever
        // order the header had.
        std::stable_sort(m_main.begin(), m_main.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto& [field, text] : m_main) entity.mainLines.push_back(std::move(text));
    }

    const bool bRoom = m_open.size() < kMaxDepth;
    if (entity.strType.starts_with("multipart/")) {
        std::string boundary = MimeParameter(m_strContentType, "boundary").value_or("");
        // A multipart without a boundary, or nested too deep, is never pushed. Its lines are then
        // skipped until an outer delimiter matches.
        if (bRoom && !boundary.empty()) {
            entity.kind = MimeEntity::Kind::Multipart;
            Container open;
            open.bAlternative = entity.strType == "multipart/alternative";
            open.bDigest = entity.strType == "multipart/digest";
            open.strBoundary = std::move(boundary);
            m_open.push_back(std::move(open));
        } else {
            entity.kind = MimeEntity::Kind::Skipped;
        }
        m_state = State::Skip;
    } else if (bRoom && (entity.strType == "message/rfc822" || entity.strType == "message/news")) {
        entity.kind = MimeEntity::Kind::Message;
        Container open;
        open.bMessage = true;
        m_open.push_back(std::move(open));
        m_state = State::Header;
    } else {
        entity.kind = MimeEntity::Kind::Leaf;
        entity.nLeaf = ++m_nLeaves;
        m_state = State::Body;
    }
    // The header buffers are cleared so that the next header, whether a nested message's or a new
    // part's, starts empty.
    m_entity = std::move(entity);
    m_strContentType.clear();
    m_strEncoding.clear();
    m_strDisposition.clear();
    m_main.clear();
    m_pField = nullptr;
}

void CMimeWalk::MarkShowable(int id, bool bForwardedHeader) {
    if (!bForwardedHeader) {
        // A leaf's container is the innermost one; a container the header opened has no id.
        if (m_entity.kind == MimeEntity::Kind::Leaf) Offer(id);
        return;
    }
    // The message whose header this was: the innermost one open at its depth.
    const std::size_t at = static_cast<std::size_t>(m_entity.nDepth) - 1;
    if (m_entity.bForwarded && at < m_open.size() && m_open[at].bMessage &&
        m_open[at].nForwardedHeader < 0)
        m_open[at].nForwardedHeader = id;
}

// With no container open the first offer becomes the result. Inside an alternative each later
// offer replaces the earlier one, and elsewhere the first offer stays.
void CMimeWalk::Offer(int id) {
    if (m_open.empty()) {
        if (m_nShown < 0) m_nShown = id;
        return;
    }
    Container& parent = m_open.back();
    if (parent.bAlternative || parent.nShown < 0) parent.nShown = id;
}

// Precondition: at least one container is open. A body choice beats the forwarded header, and the
// result goes to the parent by that parent's own rules.
void CMimeWalk::Close() {
    const Container closed = std::move(m_open.back());
    m_open.pop_back();
    const int shown = closed.nShown >= 0 ? closed.nShown : closed.nForwardedHeader;
    if (shown >= 0) Offer(shown);
}

// Closing every container carries the open choices up to m_nShown. Skip applies afterwards, and
// since no boundary is left to match, every later line is skipped.
void CMimeWalk::Finish() {
    while (!m_open.empty()) Close();
    m_state = State::Skip;
}

}  // namespace textcodec
