#include "kestro/mime/AttachmentSave.h"

#include <system_error>

#include "textcodec/CFile.h"
#include "textcodec/CTextConverter.h"
#include "textcodec/MimeWalk.h"

namespace {

using textcodec::CMimeWalk;
using textcodec::PartEncoding;

// One line of a uuencoded body: its first character gives the count of bytes, each following
// four characters three bytes. False for the line that ends the data.
bool UudecodeLine(std::string_view line, std::string& out) {
    if (line.empty()) return true;
    if (line == "end") return false;
    const auto value = [](char c) { return (static_cast<unsigned char>(c) - 0x20) & 0x3F; };
    std::size_t count = value(line[0]);
    if (count == 0) return false;
    for (std::size_t i = 1; count > 0; i += 4) {
        unsigned v = 0;
        for (std::size_t k = 0; k < 4; ++k)
            v = (v << 6) | unsigned(i + k < line.size() ? value(line[i + k]) : 0);
        for (int k = 2; k >= 0 && count > 0; --k, --count) out += static_cast<char>(v >> (8 * k));
    }
    return true;
}

// Decodes the lines of one body as its transfer encoding says.
class CBodyDecoder {
public:
    explicit CBodyDecoder(PartEncoding encoding) : m_encoding(encoding) {}

    // The decoded bytes of one more line are appended to out.
    void Add(const std::string& line, std::string& out) {
        switch (m_encoding) {
        case PartEncoding::Base64:
            textcodec::Base64Piece(line, m_strCarry, out);
            return;
        case PartEncoding::Uuencode:
            if (m_bUuEnded) return;
            if (!m_bUuBegun) {
                m_bUuBegun = line.starts_with("begin ");
                return;
            }
            m_bUuEnded = !UudecodeLine(line, out);
            return;
        case PartEncoding::QuotedPrintable:
        case PartEncoding::Identity:
            break;
        }
        // The line break before a line belongs to the line before it, unless that was a soft
        // break; the one before the delimiter belongs to the delimiter.
        if (m_bLineBefore) out += "\r\n";
        const bool bSoft =
            m_encoding == PartEncoding::QuotedPrintable && !line.empty() && line.back() == '=';
        out.append(line, 0, line.size() - (bSoft ? 1 : 0));
        m_bLineBefore = !bSoft;
    }
    void End(std::string& out) {
        if (m_encoding == PartEncoding::Base64) textcodec::Base64End(m_strCarry, out);
    }

private:
    PartEncoding m_encoding;
    std::string m_strCarry;
    bool m_bLineBefore = false;
    bool m_bUuBegun = false, m_bUuEnded = false;
};

// A lead byte and a byte that can follow it in Shift-JIS (never "/" or a control byte) start a
// double-byte character at i.
bool IsPairAt(std::string_view text, std::size_t i) {
    if (i + 1 >= text.size() || !CTextConverter::IsLeadByte(static_cast<unsigned char>(text[i])))
        return false;
    const unsigned char trail = static_cast<unsigned char>(text[i + 1]);
    return trail >= 0x40 && trail <= 0xFC && trail != 0x7F;
}

}  // namespace

std::string SafeAttachmentName(std::string_view name) {
    // The last component: a "\" counts only where it is not the second byte of a character.
    std::size_t start = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (IsPairAt(name, i))
            ++i;
        else if (c == '/' || c == '\\')
            start = i + 1;
    }
    std::string out;
    for (std::size_t i = start; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (IsPairAt(name, i)) {
            out += name.substr(i++, 2);
        } else if (c >= 0x20 && c != 0x7F) {
            out += static_cast<char>(c);
        }
    }
    // Never a hidden file: a leading dot would offer ".bashrc" or ".profile" in the home folder,
    // where saving it changes what the user's shell runs.
    const std::size_t first = out.find_first_not_of(" .");
    out.erase(0, first == std::string::npos ? out.size() : first);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

bool SaveAttachment(const std::filesystem::path& article, int number,
                    const std::filesystem::path& target) {
    CFile in;
    if (number <= 0 || !in.Open(article, CFile::modeRead)) return false;
    CMimeWalk walk;
    std::string line;
    bool bFound = false;
    const auto found = [&walk, number](CMimeWalk::Line kind) {
        return kind == CMimeWalk::Line::HeaderEnd &&
               walk.Entity().kind == textcodec::MimeEntity::Kind::Leaf &&
               walk.Entity().nLeaf == number;
    };
    while (!bFound && CTextConverter::ReadWholeLine(in, line)) bFound = found(walk.Take(line));
    // An article that ends inside a header has an empty body there, as the split lists it.
    if (!bFound && !found(walk.Take(""))) return false;

    CFile out(target, CFile::modeWrite);
    if (!out.IsOpen()) return false;
    CBodyDecoder decoder(walk.Entity().encoding);
    std::string bytes;
    while (CTextConverter::ReadWholeLine(in, line) && walk.Take(line) == CMimeWalk::Line::Body) {
        decoder.Add(line, bytes);
        if (bytes.size() >= 65536) {
            out.Write(bytes);
            bytes.clear();
        }
    }
    decoder.End(bytes);
    out.Write(bytes);
    if (out.Close()) return true;
    std::error_code ec;
    std::filesystem::remove(target, ec);
    return false;
}
