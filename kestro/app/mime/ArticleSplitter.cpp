/*
 * Splits a stored article into files in a folder: the header into header.txt, then either the
 * whole body into body.txt or, for a multipart type, each text/plain or text/html part into its
 * own numbered file. SplitArticle fills the entries list in the order the files are written; each
 * entry has a name and a kind, 1 for HTML and 0 otherwise. PartFilePath turns an entry's text back
 * into its file path. Lines are read with CTextConverter::ReadWholeLine, and every line written
 * ends in CR LF.
 */
#include "kestro/app/mime/ArticleSplitter.h"

#include <strings.h>

#include "textcodec/CFile.h"
#include "textcodec/CTextConverter.h"

namespace {

// A text shorter than the prefix never matches.
bool StartsNoCase(const std::string& text, const char* prefix) {
    const std::size_t n = std::char_traits<char>::length(prefix);
    return text.size() >= n && strncasecmp(text.data(), prefix, n) == 0;
}

bool EqualsNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Collects the Content-Type of a header, field by field. A continuation line begins with a TAB
// (joined without it) or with a blank (joined as it stands: mail and news programs fold long
// parameters such as the boundary that way).
class ContentTypeCollector {
public:
    // Example: "Content-Type: multipart/mixed;" followed by "\tboundary=b1" gives
    // "multipart/mixed;boundary=b1". With " boundary=b1" instead, the value is "multipart/mixed;
    // boundary=b1".
    void Take(const std::string& line) {
        if (!line.empty() && line[0] == '\t') {
            if (m_bInContentType) m_strValue.append(line, 1);
        } else if (!line.empty() && line[0] == ' ') {
            if (m_bInContentType) m_strValue += line;
        } else if (StartsNoCase(line, "Content-Type:")) {
            // 14 is the length of "Content-Type:" plus its one blank.
            m_strValue = line.size() > 14 ? line.substr(14) : std::string();
            m_bInContentType = true;
        } else {
            // Any other field ends the collection, so continuation lines after it are ignored.
            m_bInContentType = false;
        }
    }
    const std::string& Value() const { return m_strValue; }
    void Reset() {
        m_strValue.clear();
        m_bInContentType = false;
    }

private:
    std::string m_strValue;
    bool m_bInContentType = false;
};

// The boundary when the first parameter of a multipart type is "boundary=", else empty.
std::string FindBoundary(const std::string& type) {
    // Example: "multipart/mixed; boundary=\"b1\"" leads to "boundary=\"b1\"" after the blanks,
    // then to "\"b1\"" after the 9 characters of "boundary=", and to "b1" once the quotes are
    // removed.
    const std::size_t semi = type.find(';');
    if (semi == std::string::npos) return {};
    std::size_t at = semi + 1;
    while (at < type.size() && type[at] == ' ') ++at;
    std::string rest = type.substr(at);
    if (!StartsNoCase(rest, "boundary=")) return {};
    std::string boundary = rest.substr(9);
    if (!boundary.empty() && boundary.front() == '"') boundary.erase(0, 1);
    if (!boundary.empty() && boundary.back() == '"') boundary.pop_back();
    return boundary;
}

// Writes nothing when the output file failed to open.
void WriteLine(CFile& file, const std::string& line) {
    if (!file.IsOpen()) return;
    file.Write(line);
    file.Write("\r\n", 2);
}

}  // namespace

CArticleSplitter::CArticleSplitter(std::filesystem::path folder) : m_folder(std::move(folder)) {}

// Example: "0: Header" gives "header.txt", and "3 HtmlText3" with data 1 gives "HtmlText3.htm".
std::filesystem::path CArticleSplitter::PartFilePath(const std::filesystem::path& folder,
                                                     const std::string& entryText, int data) {
    const std::size_t blank = entryText.find(' ');
    std::string name = blank == std::string::npos ? std::string() : entryText.substr(blank + 1);
    if (strcasecmp(name.c_str(), "Header") == 0) name = "header";
    else if (strcasecmp(name.c_str(), "Body") == 0) name = "body";
    return folder / (name + (data == 1 ? ".htm" : ".txt"));
}

bool CArticleSplitter::SplitArticle(const std::filesystem::path& article,
                                    std::vector<PartEntry>& entries) {
    entries.clear();
    CFile in;
    // An article that cannot be opened gives no entries and returns true.
    if (!in.Open(article, CFile::modeRead)) return true;

    std::string line;
    bool bMore = true;

    // The header, up to the empty line that ends it.
    ContentTypeCollector header;
    {
        CFile out(m_folder / "header.txt", CFile::modeWrite);
        // The empty line that ends the header is written too, but only field lines reach the
        // collector.
        while ((bMore = CTextConverter::ReadWholeLine(in, line))) {
            WriteLine(out, line);
            if (line.empty()) break;
            header.Take(line);
        }
        out.Close();
    }
    entries.push_back({"0: Header", 0});

    const std::string& type = header.Value();
    // No Content-Type, or a text type, means the rest of the file is the body. If the header ran
    // to the end of the file, bMore is false and the body is left empty.
    if (type.empty() || StartsNoCase(type, "text")) {
        CFile out(m_folder / "body.txt", CFile::modeWrite);
        while (bMore && (bMore = CTextConverter::ReadWholeLine(in, line))) WriteLine(out, line);
        out.Close();
        entries.push_back({"1: Body", 0});
        return true;
    }

    const std::string boundary = FindBoundary(type);
    // True is returned only for a single body or an unopened article. Every multipart path,
    // including one without a leading boundary parameter, returns false.
    if (boundary.empty()) return false;
    const std::string delimiter = "--" + boundary;
    const std::string closing = delimiter + "--";

    bool bAtDelimiter = false;
    // n counts every part, skipped ones included, so a text/html third part becomes HtmlText3 even
    // when parts 1 and 2 were not text.
    for (int n = 1; bMore; ++n) {
        // Find the delimiter that opens the next part.
        while (!bAtDelimiter && (bMore = CTextConverter::ReadWholeLine(in, line)))
            bAtDelimiter = EqualsNoCase(line, delimiter);
        if (!bMore) break;
        bAtDelimiter = false;

        // The part's header: only its Content-Type counts.
        ContentTypeCollector part;
        while ((bMore = CTextConverter::ReadWholeLine(in, line)) && !line.empty()) part.Take(line);
        if (!bMore) break;

        const std::string& partType = part.Value();
        const bool bPlain = StartsNoCase(partType, "text/plain");
        const bool bHtml = !bPlain && StartsNoCase(partType, "text/html");
        // Parts that are not text are skipped. The next pass then skips their bodies while it
        // searches for a delimiter.
        if (!bPlain && !bHtml) continue;

        const std::string name = (bPlain ? "PlainText" : "HtmlText") + std::to_string(n);
        entries.push_back({std::to_string(n) + " " + name, bPlain ? 0 : 1});
        CFile out(m_folder / (name + (bPlain ? ".txt" : ".htm")), CFile::modeWrite);
        std::string joined;
        bool bOpen = false;  // an HTML line continued by a soft line break
        while ((bMore = CTextConverter::ReadWholeLine(in, line))) {
            if (EqualsNoCase(line, delimiter)) {
                bAtDelimiter = true;
                break;
            }
            if (EqualsNoCase(line, closing)) break;
            if (bPlain) {
                WriteLine(out, line);
                continue;
            }
            // An HTML line ending in '=' continues on the next one: "<p>ab=" and "cd</p>" are
            // written as "<p>abcd</p>" after JisToSjis.
            joined += line;
            bOpen = !joined.empty() && joined.back() == '=';
            if (bOpen) {
                joined.pop_back();
                continue;
            }
            WriteLine(out, CTextConverter::JisToSjis(joined));
            joined.clear();
        }
        // A continued line still open when the part ends is written as it stands.
        if (bOpen) WriteLine(out, CTextConverter::JisToSjis(joined));
        out.Close();
    }
    return false;
}
