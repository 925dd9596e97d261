#include "kestro/mime/ArticleSplitter.h"

#include <strings.h>

#include "textcodec/CFile.h"
#include "textcodec/CTextConverter.h"
#include "textcodec/MimeHeader.h"

namespace {

using textcodec::CMimeHeader;
using textcodec::Delimiter;

bool StartsNoCase(const std::string& text, const char* prefix) {
    const std::size_t n = std::char_traits<char>::length(prefix);
    return text.size() >= n && strncasecmp(text.data(), prefix, n) == 0;
}

void WriteLine(CFile& file, const std::string& line) {
    if (!file.IsOpen()) return;
    file.Write(line);
    file.Write("\r\n", 2);
}

// Writes the lines of a text, joining quoted-printable soft line breaks when asked: a line that
// ends in "=" loses it and goes on with the line after it, as often as lines end in "=" (an empty
// line after a soft break thus ends the joined line). Each joined line is passed through
// JisToSjis. Other lines are written as they are.
class CPartWriter {
public:
    CPartWriter(const std::filesystem::path& path, bool bJoinSoftBreaks)
        : m_file(path, CFile::modeWrite), m_bJoin(bJoinSoftBreaks) {}
    ~CPartWriter() { Close(); }

    void Add(const std::string& line) {
        if (!m_bJoin) {
            WriteLine(m_file, line);
            return;
        }
        m_strJoined += line;
        m_bOpen = !m_strJoined.empty() && m_strJoined.back() == '=';
        if (m_bOpen) {
            m_strJoined.pop_back();
            return;
        }
        WriteLine(m_file, CTextConverter::JisToSjis(m_strJoined));
        m_strJoined.clear();
    }
    // Writes a joined line still open at the end of the part.
    void Close() {
        if (m_bOpen) WriteLine(m_file, CTextConverter::JisToSjis(m_strJoined));
        m_bOpen = false;
        m_strJoined.clear();
        m_file.Close();
    }

private:
    CFile m_file;
    bool m_bJoin;
    std::string m_strJoined;
    bool m_bOpen = false;
};

}  // namespace

CArticleSplitter::CArticleSplitter(std::filesystem::path folder) : m_folder(std::move(folder)) {}

std::filesystem::path CArticleSplitter::PartFilePath(const std::filesystem::path& folder,
                                                     const std::string& entryText, int data) {
    const std::size_t blank = entryText.find(' ');
    std::string name = blank == std::string::npos ? std::string() : entryText.substr(blank + 1);
    if (strcasecmp(name.c_str(), "Header") == 0)
        name = "header";
    else if (strcasecmp(name.c_str(), "Body") == 0)
        name = "body";
    return folder / (name + (data == 1 ? ".htm" : ".txt"));
}

bool CArticleSplitter::SplitArticle(const std::filesystem::path& article,
                                    std::vector<PartEntry>& entries) {
    entries.clear();
    CFile in;
    if (!in.Open(article, CFile::modeRead)) return true;

    std::string line;
    bool bMore = true;

    // The header, up to the empty line that ends it.
    CMimeHeader header;
    {
        CFile out(m_folder / "header.txt", CFile::modeWrite);
        while ((bMore = CTextConverter::ReadWholeLine(in, line))) {
            WriteLine(out, line);
            if (line.empty()) break;
            header.Take(line);
        }
        out.Close();
    }
    entries.push_back({"0: Header", 0});

    const std::string& type = header.ContentType();
    if (textcodec::IsTextBody(type)) {
        CPartWriter out(m_folder / "body.txt", header.IsQuotedPrintable());
        while (bMore && (bMore = CTextConverter::ReadWholeLine(in, line))) out.Add(line);
        out.Close();
        entries.push_back({"1: Body", 0});
        return true;
    }

    const std::string boundary = textcodec::MultipartBoundary(type);
    if (boundary.empty()) return false;

    bool bAtDelimiter = false;
    for (int n = 1; bMore; ++n) {
        // Find the delimiter that opens the next part.
        while (!bAtDelimiter && (bMore = CTextConverter::ReadWholeLine(in, line)))
            bAtDelimiter = textcodec::MatchDelimiter(line, boundary) == Delimiter::Part;
        if (!bMore) break;
        bAtDelimiter = false;

        // The part's header: its Content-Type and its transfer encoding.
        CMimeHeader part;
        while ((bMore = CTextConverter::ReadWholeLine(in, line)) && !line.empty()) part.Take(line);
        if (!bMore) break;

        const std::string& partType = part.ContentType();
        const bool bPlain = StartsNoCase(partType, "text/plain");
        const bool bHtml = !bPlain && StartsNoCase(partType, "text/html");
        if (!bPlain && !bHtml) continue;

        const std::string name = (bPlain ? "PlainText" : "HtmlText") + std::to_string(n);
        entries.push_back({std::to_string(n) + " " + name, bPlain ? 0 : 1});
        // Quoted-printable parts have their soft line breaks joined, and so have HTML parts
        // unless their header names another transfer encoding (as the cache names 8bit for a
        // body it decoded): there a line that ends in "=" is text.
        const bool bOtherEncoding = part.Encoding() == textcodec::TransferEncoding::Base64 ||
                                    part.Encoding() == textcodec::TransferEncoding::Other;
        CPartWriter out(m_folder / (name + (bPlain ? ".txt" : ".htm")),
                        part.IsQuotedPrintable() || (bHtml && !bOtherEncoding));
        while ((bMore = CTextConverter::ReadWholeLine(in, line))) {
            const Delimiter kind = textcodec::MatchDelimiter(line, boundary);
            if (kind == Delimiter::Part) bAtDelimiter = true;
            if (kind != Delimiter::None) break;
            out.Add(line);
        }
        out.Close();
    }
    return false;
}
