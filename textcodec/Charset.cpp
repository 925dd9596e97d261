#include "textcodec/Charset.h"

#include <iconv.h>
#include <strings.h>

#include <algorithm>
#include <cerrno>

#include "textcodec/Codec.h"
#include "textcodec/Utf8.h"
#include "textcodec/Utf8Body.h"

namespace textcodec {
namespace {

enum class Route { Unknown, Utf8, Jis, Iconv };

struct Charset {
    Route route = Route::Unknown;
    std::string iconvName;  // for Route::Iconv
    std::size_t nUnit = 1;  // bytes skipped for an unreadable unit
};

// MIME names and aliases glibc's iconv does not know under that name, or reads otherwise than
// the programs do (its SHIFT_JIS makes 0x5C a yen sign; code page 932 keeps it a backslash).
struct Alias {
    std::string_view name, iconvName;
};
constexpr Alias kAliases[] = {
    {"shift_jis", "CP932"},
    {"shift-jis", "CP932"},
    {"sjis", "CP932"},
    {"x-sjis", "CP932"},
    {"ms_kanji", "CP932"},
    {"csshiftjis", "CP932"},
    {"windows-31j", "CP932"},
    {"cswindows31j", "CP932"},
    {"x-ms-cp932", "CP932"},
    {"ms932", "CP932"},
    {"x-euc-jp", "EUC-JP"},
    // Python's email package writes its codec names for the byte orders.
    {"utf-16-le", "UTF-16LE"},
    {"utf-16-be", "UTF-16BE"},
    {"utf-32-le", "UTF-32LE"},
    {"utf-32-be", "UTF-32BE"},
    {"eucjp", "EUC-JP"},
    {"iso-2022-jp-1", "ISO-2022-JP-2"},  // a subset of -2
    {"ks_c_5601-1987", "CP949"},
    {"ks_c_5601", "CP949"},
    {"x-gbk", "GBK"},
    // Python's email package writes its codec names for these two.
    {"eucgb2312_cn", "GB2312"},
    {"big5_tw", "BIG5"},
};

bool IsNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("-_.:+()").find(c) != std::string_view::npos;
}

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

Charset Classify(std::string_view name) {
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    Charset charset;
    if (name.empty() || name.size() > kMaxCharsetName ||
        !std::all_of(name.begin(), name.end(), IsNameCharacter))
        return charset;
    const std::string lower = Lower(name);
    if (IsUtf8Charset(lower) || lower == "csutf8") {
        charset.route = Route::Utf8;
        return charset;
    }
    if (lower == "iso-2022-jp" || lower == "csiso2022jp") {
        charset.route = Route::Jis;
        return charset;
    }
    charset.route = Route::Iconv;
    charset.iconvName = std::string(name);
    for (const Alias& alias : kAliases)
        if (alias.name == lower) charset.iconvName = alias.iconvName;
    const std::string_view l = lower;
    if (l.starts_with("utf-16") || l.starts_with("utf16") || l.starts_with("ucs-2") ||
        l.starts_with("ucs2") || l == "unicode")
        charset.nUnit = 2;
    else if (l.starts_with("utf-32") || l.starts_with("utf32") || l.starts_with("ucs-4") ||
             l.starts_with("ucs4"))
        charset.nUnit = 4;
    return charset;
}

iconv_t Open(const std::string& iconvName) { return iconv_open("UTF-8", iconvName.c_str()); }
bool Usable(iconv_t cd) { return cd != reinterpret_cast<iconv_t>(-1); }

// Converts held and then in to UTF-8, appended to utf8. An unreadable unit becomes "?". With
// bEnd false, a character cut off by the end of in is kept in held for the next piece; with bEnd
// it becomes "?" and the descriptor is set back to its initial state.
void IconvToUtf8(iconv_t cd, std::string_view in, std::size_t nUnit, bool bEnd, std::string& held,
                 std::string& utf8) {
    std::string text = std::move(held);
    held.clear();
    text.append(in);
    char* src = text.data();
    std::size_t left = text.size();
    char buffer[4096];
    for (;;) {
        char* dst = buffer;
        std::size_t room = sizeof buffer;
        const std::size_t rc = left ? iconv(cd, &src, &left, &dst, &room) : 0;
        const int error = errno;
        utf8.append(buffer, static_cast<std::size_t>(dst - buffer));
        if (rc != static_cast<std::size_t>(-1)) break;
        if (error == E2BIG) continue;
        if (error == EINVAL && !bEnd) {
            held.assign(src, left);
            break;
        }
        utf8.push_back('?');  // EILSEQ, or a character the end of the text cut off
        const std::size_t skip = std::min(nUnit, left);
        src += skip;
        left -= skip;
    }
    if (bEnd) {
        char* dst = buffer;
        std::size_t room = sizeof buffer;
        iconv(cd, nullptr, nullptr, &dst, &room);
        utf8.append(buffer, static_cast<std::size_t>(dst - buffer));
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
}

void DropZeros(std::string& text) { std::erase(text, '\0'); }

// One descriptor per thread kept open for the charset used last: the encoded words of a header
// and the lines of a body mostly share one.
class CLastDescriptor {
public:
    ~CLastDescriptor() { Close(); }
    iconv_t For(const std::string& iconvName) {
        if (m_name != iconvName) {
            Close();
            m_cd = Open(iconvName);
            m_name = iconvName;
        }
        return m_cd;
    }

private:
    void Close() {
        if (Usable(m_cd)) iconv_close(m_cd);
        m_cd = reinterpret_cast<iconv_t>(-1);
        m_name.clear();
    }
    iconv_t m_cd = reinterpret_cast<iconv_t>(-1);
    std::string m_name;
};

iconv_t Descriptor(const std::string& iconvName) {
    thread_local CLastDescriptor last;
    return last.For(iconvName);
}

}  // namespace

bool CharsetToSjis(std::string_view bytes, std::string_view charset, std::string& out) {
    const Charset c = Classify(charset);
    std::string text;  // zero bytes count as characters only in what iconv reads (UTF-16)
    if (c.route != Route::Iconv && bytes.find('\0') != std::string_view::npos) {
        text.assign(bytes);
        DropZeros(text);
        bytes = text;
    }
    switch (c.route) {
    case Route::Unknown:
        out.append(bytes);
        return false;
    case Route::Utf8:
        out += Utf8ToSjis(bytes);
        return true;
    case Route::Jis:
        out += JisToSjis(bytes);
        return true;
    case Route::Iconv:
        break;
    }
    const iconv_t cd = Descriptor(c.iconvName);
    if (!Usable(cd)) {
        out.append(bytes);
        return false;
    }
    std::string utf8, held;
    IconvToUtf8(cd, bytes, c.nUnit, true, held, utf8);
    DropZeros(utf8);
    out += Utf8ToSjis(utf8);
    return true;
}

bool EndsInCutCharacter(std::string_view bytes, std::string_view charset) {
    const Charset c = Classify(charset);
    switch (c.route) {
    case Route::Unknown:
    case Route::Jis:
        return false;
    case Route::Utf8: {
        std::size_t nHeld = 0;
        Utf8ToSjis(bytes, &nHeld);
        return nHeld > 0;
    }
    case Route::Iconv:
        break;
    }
    const iconv_t cd = Descriptor(c.iconvName);
    if (!Usable(cd)) return false;
    std::string utf8, held;
    IconvToUtf8(cd, bytes, c.nUnit, false, held, utf8);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    return !held.empty();
}

bool IsKnownCharset(std::string_view charset) {
    const Charset c = Classify(charset);
    if (c.route != Route::Iconv) return c.route != Route::Unknown;
    return Usable(Descriptor(c.iconvName));
}

bool IsWideCharset(std::string_view charset) { return Classify(charset).nUnit > 1; }

bool IsIso2022JpCharset(std::string_view charset) { return Classify(charset).route == Route::Jis; }

bool IsLineKeptCharset(std::string_view charset) {
    return charset.empty() || IsIso2022JpCharset(charset) || IsUtf8Charset(charset) ||
           (charset.size() == 8 && strncasecmp(charset.data(), "us-ascii", 8) == 0);
}

CCharsetBodyText::CCharsetBodyText(std::string_view charset) {
    const Charset c = Classify(charset);
    m_nUnit = c.nUnit;
    switch (c.route) {
    case Route::Unknown:
        return;
    case Route::Utf8:
        m_kind = Kind::Utf8;
        return;
    case Route::Jis:
        m_kind = Kind::Jis;
        return;
    case Route::Iconv:
        break;
    }
    const iconv_t cd = Open(c.iconvName);
    if (!Usable(cd)) return;
    m_cd = cd;
    m_kind = Kind::Iconv;
}

CCharsetBodyText::~CCharsetBodyText() {
    if (m_cd) iconv_close(static_cast<iconv_t>(m_cd));
}

void CCharsetBodyText::Add(std::string_view bytes, std::vector<std::string>& lines) {
    std::string sjis;
    std::size_t nHeld = 0;
    switch (m_kind) {
    case Kind::Unknown:
        AddSjis(bytes, lines);
        return;
    case Kind::Utf8: {
        m_strHeld.append(bytes);
        DropZeros(m_strHeld);
        sjis = Utf8ToSjis(m_strHeld, &nHeld);
        break;
    }
    case Kind::Jis:
        m_strHeld.append(bytes);
        DropZeros(m_strHeld);
        sjis = JisToSjis(m_strHeld, m_bJisDouble, &nHeld);
        break;
    case Kind::Iconv: {
        std::string utf8;
        IconvToUtf8(static_cast<iconv_t>(m_cd), bytes, m_nUnit, false, m_strHeld, utf8);
        DropZeros(utf8);
        AddSjis(Utf8ToSjis(utf8), lines);
        return;
    }
    }
    m_strHeld.erase(0, m_strHeld.size() - nHeld);
    AddSjis(sjis, lines);
}

void CCharsetBodyText::AddQuotedPrintable(std::string_view line, std::vector<std::string>& lines) {
    const bool bSoftBreak = !line.empty() && line.back() == '=';
    if (bSoftBreak) line.remove_suffix(1);
    // The LF of a hard line break goes in only when more text follows: the line break before
    // the part's delimiter belongs to the delimiter (an LF there would cut a UTF-16 unit).
    std::string bytes;
    if (m_bQpLineEnd) bytes += '\n';
    QpDecodeBytesTo(line, bytes);
    m_bQpLineEnd = !bSoftBreak;
    Add(bytes, lines);
}

void CCharsetBodyText::AddBase64(std::string_view line, std::vector<std::string>& lines) {
    for (const char c : line) {
        const bool bAlphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                               (c >= '0' && c <= '9') || c == '+' || c == '/' || c == '=';
        if (bAlphabet) m_strBase64.push_back(c);
    }
    // Whole groups only; a group with a pad character is decoded by itself, as the data of a
    // text written in several pieces may go on after it.
    const std::size_t whole = m_strBase64.size() / 4 * 4;
    std::string bytes;
    std::size_t start = 0;
    for (std::size_t g = 0; g < whole; g += 4) {
        if (std::string_view(m_strBase64).substr(g, 4).find('=') == std::string_view::npos)
            continue;
        Base64DecodeBytesTo(std::string_view(m_strBase64).substr(start, g + 4 - start), bytes);
        start = g + 4;
    }
    Base64DecodeBytesTo(std::string_view(m_strBase64).substr(start, whole - start), bytes);
    m_strBase64.erase(0, whole);
    Add(bytes, lines);
}

std::string CCharsetBodyText::TakeLine() {
    std::string line = std::move(m_strLine);
    m_strLine.clear();
    return line;
}

void CCharsetBodyText::AddSjis(std::string_view sjis, std::vector<std::string>& lines) {
    CutSjisLines(sjis, m_strLine, m_bAfterCr, kMaxLine, lines);
}

void CCharsetBodyText::Finish(std::vector<std::string>& lines) {
    if (!m_strBase64.empty()) {
        std::string bytes;  // a last group cut short gives the bytes it holds whole
        Base64DecodeBytesTo(m_strBase64, bytes);
        m_strBase64.clear();
        Add(bytes, lines);
    }
    std::string rest;
    switch (m_kind) {
    case Kind::Unknown:
        break;
    case Kind::Utf8:
        rest = Utf8ToSjis(m_strHeld);
        break;
    case Kind::Jis:
        rest = JisToSjis(m_strHeld, m_bJisDouble, nullptr);
        break;
    case Kind::Iconv: {
        std::string utf8;
        IconvToUtf8(static_cast<iconv_t>(m_cd), {}, m_nUnit, true, m_strHeld, utf8);
        DropZeros(utf8);
        rest = Utf8ToSjis(utf8);
        break;
    }
    }
    m_strHeld.clear();
    m_bJisDouble = false;
    AddSjis(rest, lines);
    if (!m_strLine.empty()) lines.push_back(std::move(m_strLine));
    m_strLine.clear();
    m_bAfterCr = false;
}

}  // namespace textcodec
