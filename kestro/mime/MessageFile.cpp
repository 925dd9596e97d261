/*
 * Turns a cached article, whose text is Shift-JIS, into a standalone message file in UTF-8 with CR
 * LF line ends. CMessageWriter passes each line to a CMimeWalk and holds header fields until the
 * header ends. It then writes them with non-ASCII values made UTF-8 encoded words, and with a text
 * leaf's Content-Type and Content-Transfer-Encoding saying UTF-8 and 8bit. Such text bodies are
 * converted with soft breaks joined, while other bodies are copied line by line as they stand.
 * WriteMessageFile writes the result through a temporary file renamed over the target, and
 * MessageFileName makes a file name from a Message-ID.
 */
#include "kestro/mime/MessageFile.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "kestro/mime/AttachmentSave.h"
#include "textcodec/Codec.h"
#include "textcodec/MimeWalk.h"
#include "textcodec/Utf8.h"

namespace {

using textcodec::CMimeWalk;
using textcodec::MimeEntity;
using textcodec::PartEncoding;

constexpr std::string_view kCrLf = "\r\n";
// The UTF-8 bytes one encoded word carries: 60 base64 characters, a word of 72.
constexpr std::size_t kWordBytes = 45;

bool IsAscii(std::string_view text) {
    for (const unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// True only when the colon follows the name at once, compared without regard to case; "Subject :"
// with a blank before the colon does not match.
bool NameIs(std::string_view field, std::string_view name) {
    return field.size() > name.size() && field[name.size()] == ':' &&
           strncasecmp(field.data(), name.data(), name.size()) == 0;
}

// The UTF-8 text as encoded words, each holding whole characters, folded between them.
std::string EncodedWords(std::string_view utf8) {
    std::string out;
    std::size_t at = 0;
    while (at < utf8.size()) {
        // Example: if byte 45 of a 46-byte text is a continuation byte, end backs up to the lead
        // byte of its character, which then starts the next word; end > at + 1 keeps every word at
        // least one byte long.
        std::size_t end = std::min(at + kWordBytes, utf8.size());
        // Back to the start of a character.
        while (end > at + 1 && end < utf8.size() &&
               (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80)
            --end;
        // The CR LF and blank put each later word on a continuation line of the field.
        if (!out.empty()) out += "\r\n ";
        out += "=?UTF-8?B?";
        textcodec::Base64EncodeTo(utf8.substr(at, end - at), out);
        out += "?=";
        at = end;
    }
    return out;
}

// A header field's value (Shift-JIS) in UTF-8 with every run of blank-separated words that holds
// a character beyond ASCII made encoded words; the rest (addresses, ASCII words) as it stands.
std::string EncodeValue(std::string_view sjis) {
    const std::string utf8 = textcodec::SjisToUtf8(sjis);
    // An all-ASCII value is returned unchanged, blanks and all.
    if (IsAscii(utf8)) return utf8;
    std::string out;
    std::size_t at = 0;
    while (at < utf8.size()) {
        // The blanks, then the next run of words beyond ASCII (blanks inside it go into the
        // words: a reader drops the blanks between encoded words) or one ASCII word.
        std::size_t word = at;
        while (word < utf8.size() && IsBlank(utf8[word])) ++word;
        out.append(utf8, at, word - at);
        std::size_t end = word;
        while (end < utf8.size() && !IsBlank(utf8[end])) ++end;
        // Example: for "Re: X Y test", with X and Y holding non-ASCII characters, "Re:" is ASCII
        // and copied; X starts a run, the loop adds " Y", and "X Y" becomes encoded words; " test"
        // is handled on the next pass.
        if (IsAscii(std::string_view(utf8).substr(word, end - word))) {
            out.append(utf8, word, end - word);
            at = end;
            continue;
        }
        for (;;) {
            std::size_t next = end;
            while (next < utf8.size() && IsBlank(utf8[next])) ++next;
            std::size_t nextEnd = next;
            while (nextEnd < utf8.size() && !IsBlank(utf8[nextEnd])) ++nextEnd;
            // The run stops at the end of the value, at trailing blanks with no word after them,
            // or before an ASCII word, whose blanks are left for the next pass.
            if (next == end || nextEnd == next ||
                IsAscii(std::string_view(utf8).substr(next, nextEnd - next)))
                break;
            end = nextEnd;
        }
        out += EncodedWords(std::string_view(utf8).substr(word, end - word));
        at = end;
    }
    return out;
}

// The charset parameter of a Content-Type value set to UTF-8 (added when there is none).
std::string WithUtf8Charset(std::string value) {
    constexpr std::string_view kName = "charset";
    // A match must start the value or follow ';' or a blank, so "xcharset" is passed over, and it
    // needs '=' after optional blanks.
    for (std::size_t at = 0; at + kName.size() <= value.size(); ++at) {
        if (strncasecmp(value.c_str() + at, kName.data(), kName.size()) != 0) continue;
        if (at > 0 && value[at - 1] != ';' && !IsBlank(value[at - 1])) continue;
        std::size_t v = value.find_first_not_of(" \t", at + kName.size());
        if (v == std::string::npos || value[v] != '=') continue;
        v = value.find_first_not_of(" \t", v + 1);
        if (v == std::string::npos) v = value.size();
        std::size_t end;
        // A quoted value is replaced with its quotes, so charset="ISO-2022-JP" gives
        // charset=UTF-8; an unclosed quote runs to the end of the value.
        if (v < value.size() && value[v] == '"') {
            end = value.find('"', v + 1);
            end = end == std::string::npos ? value.size() : end + 1;
        } else {
            end = value.find_first_of("; \t", v);
            if (end == std::string::npos) end = value.size();
        }
        return value.replace(v, end - v, "UTF-8");
    }
    while (!value.empty() && (IsBlank(value.back()) || value.back() == ';')) value.pop_back();
    return value + "; charset=UTF-8";
}

// MessageFileText creates a new writer for each call to Take, which moves the collected output
// out.
class CMessageWriter {
public:
    std::string Take(std::string_view cached) {
        std::size_t at = 0;
        while (at < cached.size()) {
            std::size_t end = cached.find('\n', at);
            if (end == std::string_view::npos) end = cached.size();
            std::string line(cached.substr(at, end - at));
            // CR LF and bare LF line ends both give the line without its break; a last line
            // without LF is still taken, and a final LF adds no empty line.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            Line(line);
            at = end + 1;
        }
        // A soft-broken line still open is written first; then any header the walk never ended is
        // written with no entity, so its text fields are not rewritten.
        FlushJoined();
        WriteHeader(false);
        return std::move(m_out);
    }

private:
    void Line(const std::string& line) {
        switch (m_walk.Take(line)) {
        case CMimeWalk::Line::Header:
            // Keeping the CR LF of a continuation keeps the fold for fields written as they stand.
            if (!m_header.empty() && !line.empty() && IsBlank(line[0]))
                m_header.back() += std::string(kCrLf) + line;  // a continuation
            else
                m_header.push_back(line);
            return;
        case CMimeWalk::Line::HeaderEnd:
            WriteHeader(true);
            Write("");
            return;
        case CMimeWalk::Line::Body:
            // Only bodies marked as Shift-JIS text are converted; base64, uuencoded and non-text
            // body lines are copied unchanged.
            if (m_bText)
                BodyLine(line);
            else
                Write(line);
            return;
        case CMimeWalk::Line::Delimiter:
        case CMimeWalk::Line::Skip:
            // A delimiter ends the part: a joined line still open is flushed, and the flags wait
            // for the next part's header.
            FlushJoined();
            m_bText = m_bJoin = false;
            Write(textcodec::SjisToUtf8(line));
            return;
        }
    }

    void BodyLine(const std::string& line) {
        // Example with joining on: "abc=" then "def" give one line "abcdef"; with joining off, a
        // line ending in "=" is written as it stands.
        if (m_bJoin && !line.empty() && line.back() == '=') {
            m_strJoined.append(line, 0, line.size() - 1);
            m_bJoining = true;
            return;
        }
        Write(textcodec::SjisToUtf8(m_strJoined + line));
        m_strJoined.clear();
        m_bJoining = false;
    }

    void FlushJoined() {
        // m_bJoining, not an empty m_strJoined, tells that a line is open: a line that is just "="
        // joins nothing but still continues.
        if (m_bJoining) Write(textcodec::SjisToUtf8(m_strJoined));
        m_strJoined.clear();
        m_bJoining = false;
    }

    // The held header, its text body's fields saying UTF-8 and 8bit (bEnd: the header ended
    // and the walk knows its entity).
    void WriteHeader(bool bEnd) {
        m_bText = m_bJoin = false;
        bool bTopText = false;
        if (bEnd) {
            const MimeEntity& entity = m_walk.Entity();
            // Base64 and uuencoded text keeps its encoding and charset, since its body bytes are
            // copied unchanged.
            m_bText = entity.kind == MimeEntity::Kind::Leaf &&
                      entity.strType.starts_with("text/") &&
                      entity.encoding != PartEncoding::Base64 &&
                      entity.encoding != PartEncoding::Uuencode;
            m_bJoin = entity.encoding == PartEncoding::QuotedPrintable || entity.bSoftBreaks;
            // Only the top-level entity gets a MIME-Version field added.
            bTopText = m_bText && entity.nDepth == 0;
        }
        bool bType = false, bEncoding = false, bVersion = false;
        for (const std::string& folded : m_header) {
            std::string field;  // unfolded
            // Unfolding drops each CR LF and keeps the blanks that start the continuation line.
            for (std::size_t at = 0; at < folded.size();) {
                const std::size_t end = std::min(folded.find(kCrLf, at), folded.size());
                field.append(folded, at, end - at);
                at = end + kCrLf.size();
            }
            const std::size_t colon = field.find(':');
            // A line with no colon is only converted to UTF-8.
            if (colon == std::string::npos) {
                Write(textcodec::SjisToUtf8(field));
                continue;
            }
            const std::string name = field.substr(0, colon);
            std::size_t v = colon + 1;
            while (v < field.size() && IsBlank(field[v])) ++v;
            const std::string value = field.substr(v);
            bVersion = bVersion || NameIs(field, "MIME-Version");
            if (m_bText && NameIs(field, "Content-Type")) {
                bType = true;
                // Non-ASCII words are encoded before the charset parameter is set.
                Write(name + ": " + WithUtf8Charset(EncodeValue(value)));
            } else if (m_bText && NameIs(field, "Content-Transfer-Encoding")) {
                bEncoding = true;
                Write(name + ": 8bit");
            } else if (IsAscii(folded)) {
                Write(folded);  // as it stands, folds and all
            } else {
                // Line by line as folded: the blank of a fold between two encoded words is not
                // text (a reader drops it), as between the words the cache decoded.
                std::string out;
                for (std::size_t at = 0; at < folded.size();) {
                    const std::size_t end = std::min(folded.find(kCrLf, at), folded.size());
                    const std::string_view piece = std::string_view(folded).substr(at, end - at);
                    // The first piece's value starts after the colon and its blanks; min keeps
                    // that start within the piece.
                    if (at == 0) {
                        std::size_t first = colon + 1;
                        while (first < piece.size() && IsBlank(piece[first])) ++first;
                        out = name + ": " + EncodeValue(piece.substr(std::min(first, piece.size())));
                    } else {
                        // Each continuation keeps its leading blanks and is encoded on its own, so
                        // the fold stays where it was.
                        std::size_t blanks = 0;
                        while (blanks < piece.size() && IsBlank(piece[blanks])) ++blanks;
                        out += std::string(kCrLf) + std::string(piece.substr(0, blanks)) +
                               EncodeValue(piece.substr(blanks));
                    }
                    at = end + kCrLf.size();
                }
                Write(out);
            }
        }
        // Fields the header lacked are added so the converted body is declared as UTF-8 and 8bit.
        if (m_bText && !bType) Write("Content-Type: text/plain; charset=UTF-8");
        if (m_bText && !bEncoding) Write("Content-Transfer-Encoding: 8bit");
        if (bTopText && !bVersion) Write("MIME-Version: 1.0");
        m_header.clear();
    }

    void Write(std::string_view line) {
        m_out += line;
        m_out += kCrLf;
    }

    CMimeWalk m_walk;
    std::vector<std::string> m_header;  // fields, continuation lines joined with CR LF
    bool m_bText = false;               // the body is text the cache holds in Shift-JIS
    bool m_bJoin = false;               // its soft line breaks are joined
    // Set while a soft-broken line is held in m_strJoined.
    bool m_bJoining = false;
    std::string m_strJoined;
    std::string m_out;
};

}  // namespace

std::string MessageFileText(std::string_view cached) { return CMessageWriter().Take(cached); }

bool WriteMessageFile(const std::filesystem::path& cacheFile, const std::filesystem::path& target) {
    // The whole cache file is read in binary, so CR bytes reach Take unchanged.
    std::ifstream in(cacheFile, std::ios::binary);
    if (!in || target.empty()) return false;
    const std::string cached((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return false;
    const std::string text = MessageFileText(cached);

    // Written beside the target and renamed over it: never half a file under its name.
    std::string temp = (target.parent_path() / (target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return false;
    // A single write must take every byte; a short write counts as a failure.
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // Each step runs even after an earlier failure, as ok is tested last, so the descriptor is
    // always closed; fsync puts the data on disk before the rename, and fchmod widens the 0600
    // mode that mkstemp gives.
    ok = ::fsync(fd) == 0 && ok;
    ok = ::fchmod(fd, 0644) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (ok) ok = std::rename(temp.c_str(), target.c_str()) == 0;
    // On failure the temporary file is removed; after a successful rename its name no longer
    // exists.
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

// Example: "<x/y>" loses its brackets, SafeAttachmentName keeps the last component "y", and the
// result is "y.eml"; an ID that leaves nothing gives "article.eml".
std::string MessageFileName(const std::string& messageId) {
    std::string core = messageId;
    if (!core.empty() && core.front() == '<') core.erase(0, 1);
    if (!core.empty() && core.back() == '>') core.pop_back();
    const std::string name = SafeAttachmentName(core);
    return (name.empty() ? std::string("article") : name) + ".eml";
}
