#include "kestro/mime/ArticleSplitter.h"

#include <strings.h>

#include <memory>
#include <optional>

#include "kestro/mime/AttachmentSave.h"
#include "textcodec/CFile.h"
#include "textcodec/CTextConverter.h"
#include "textcodec/Charset.h"
#include "textcodec/MimeWalk.h"

namespace {

using textcodec::CMimeWalk;
using textcodec::MimeEntity;
using textcodec::PartEncoding;

void WriteLine(CFile& file, std::string_view line) {
    if (!file.IsOpen()) return;
    file.Write(line);
    file.Write("\r\n", 2);
}

// Writes the lines of one text part. How depends on what the cache left:
// - Join: quoted-printable soft line breaks are joined: a line that ends in "=" loses it and goes
//   on with the line after it, as often as lines end in "=" (an empty line after a soft break
//   thus ends the joined line); each joined line is passed through JisToSjis;
// - Base64: the lines are base64, decoded here and turned from the part's charset into
//   Shift-JIS lines (textcodec::CCharsetBodyText);
// - As is: every line is written as it stands.
class CPartWriter {
public:
    enum class Mode { AsIs, Join, Base64 };

    CPartWriter(const std::filesystem::path& path, Mode mode, std::string_view charset = {})
        : m_file(path, CFile::modeWrite), m_mode(mode) {
        if (mode == Mode::Base64) m_text.emplace(charset);
    }
    ~CPartWriter() { Close(); }

    void Add(const std::string& line) {
        switch (m_mode) {
        case Mode::AsIs:
            WriteLine(m_file, line);
            return;
        case Mode::Base64:
            m_strDecoded.clear();
            textcodec::Base64Piece(line, m_strCarry, m_strDecoded);
            m_text->Add(m_strDecoded, m_lines);
            WriteLines();
            return;
        case Mode::Join:
            break;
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
    // Writes a joined line still open at the end of the part, or the last decoded line.
    void Close() {
        if (m_bOpen) WriteLine(m_file, CTextConverter::JisToSjis(m_strJoined));
        m_bOpen = false;
        m_strJoined.clear();
        if (m_mode == Mode::Base64 && m_file.IsOpen()) {
            m_strDecoded.clear();
            textcodec::Base64End(m_strCarry, m_strDecoded);
            m_text->Add(m_strDecoded, m_lines);
            m_text->Finish(m_lines);
            WriteLines();
        }
        m_file.Close();
    }

private:
    void WriteLines() {
        for (const std::string& text : m_lines) WriteLine(m_file, text);
        m_lines.clear();
    }

    CFile m_file;
    Mode m_mode;
    std::string m_strJoined;
    bool m_bOpen = false;
    std::optional<textcodec::CCharsetBodyText> m_text;  // Base64 only
    std::string m_strCarry, m_strDecoded;
    std::vector<std::string> m_lines;
};

CPartWriter::Mode WriterMode(const MimeEntity& entity, bool bHtml) {
    switch (entity.encoding) {
    case PartEncoding::Base64:
        return CPartWriter::Mode::Base64;
    case PartEncoding::QuotedPrintable:
        return CPartWriter::Mode::Join;
    default:
        // A body the cache decoded from quoted-printable keeps its soft breaks.
        if (entity.bSoftBreaks) return CPartWriter::Mode::Join;
        // HTML parts have their soft breaks joined unless their header names another transfer
        // encoding (as the cache names 8bit for a body it decoded): there "=" at a line end is
        // text.
        return bHtml && !entity.bEncodingNamed ? CPartWriter::Mode::Join : CPartWriter::Mode::AsIs;
    }
}

}  // namespace

CArticleSplitter::CArticleSplitter(std::filesystem::path folder) : m_folder(std::move(folder)) {}

std::filesystem::path CArticleSplitter::PartFilePath(const std::filesystem::path& folder,
                                                     const std::string& entryText, int data) {
    if (data == kAttachmentPartData) return {};
    const std::size_t blank = entryText.find(' ');
    std::string name = blank == std::string::npos ? std::string() : entryText.substr(blank + 1);
    if (strcasecmp(name.c_str(), "Header") == 0)
        name = "header";
    else if (strcasecmp(name.c_str(), "Body") == 0)
        name = "body";
    return folder / (name + (data == 1 ? ".htm" : ".txt"));
}

int CArticleSplitter::PartNumber(const std::string& entryText) {
    int n = 0;
    for (std::size_t i = 0; i < entryText.size() && i < 9; ++i) {
        const char c = entryText[i];
        if (c < '0' || c > '9') return c == ' ' ? n : 0;
        n = n * 10 + (c - '0');
    }
    return 0;
}

bool CArticleSplitter::SplitArticle(const std::filesystem::path& article,
                                    std::vector<PartEntry>& entries) {
    entries.clear();
    m_nShown = -1;
    CFile in;
    if (!in.Open(article, CFile::modeRead)) return true;

    CMimeWalk walk;
    CFile header(m_folder / "header.txt", CFile::modeWrite);
    bool bText = false;
    std::unique_ptr<CPartWriter> part;  // the text part being written

    // What follows the end of a header: a part file, an entry, or nothing.
    const auto headerEnd = [&]() {
        const MimeEntity& entity = walk.Entity();
        if (entity.bForwarded) {
            const int n = entity.nForwardedHeader;
            const std::string name = "PlainText" + std::to_string(n);
            CFile out(m_folder / (name + ".txt"), CFile::modeWrite);
            for (const std::string& line : entity.mainLines) WriteLine(out, line);
            out.Close();
            walk.MarkShowable(static_cast<int>(entries.size()), true);
            entries.push_back({std::to_string(n) + " " + name, 0, {}});
        }
        if (entity.kind != MimeEntity::Kind::Leaf) return;
        const int n = entity.nLeaf;
        if (entity.nDepth == 0 && entity.strType.starts_with("text/")) {
            // A text body, whatever its subtype, is shown as text.
            bText = true;
            walk.MarkShowable(static_cast<int>(entries.size()));
            entries.push_back({"1: Body", 0, {}});
            part = std::make_unique<CPartWriter>(m_folder / "body.txt", WriterMode(entity, false),
                                                 entity.strCharset);
            return;
        }
        if (!entity.IsText()) {
            PartEntry entry{std::to_string(n) + " ", kAttachmentPartData,
                            SafeAttachmentName(entity.strFileName)};
            if (entry.strFileName.empty()) {
                entry.strFileName = "part" + std::to_string(n);
                entry.strText += entry.strFileName + " (" + entity.strType + ")";
            } else {
                entry.strText += entry.strFileName;
            }
            entries.push_back(std::move(entry));
            return;
        }
        const bool bHtml = entity.strType == "text/html";
        const std::string name = (bHtml ? "HtmlText" : "PlainText") + std::to_string(n);
        walk.MarkShowable(static_cast<int>(entries.size()));
        entries.push_back({std::to_string(n) + " " + name, bHtml ? 1 : 0, {}});
        part = std::make_unique<CPartWriter>(m_folder / (name + (bHtml ? ".htm" : ".txt")),
                                             WriterMode(entity, bHtml), entity.strCharset);
    };

    bool bInRootHeader = true;
    std::string line;
    while (CTextConverter::ReadWholeLine(in, line)) {
        const CMimeWalk::Line kind = walk.Take(line);
        if (kind == CMimeWalk::Line::Body) {
            if (part) part->Add(line);
            continue;
        }
        part.reset();
        if (bInRootHeader) {
            WriteLine(header, line);
            if (kind != CMimeWalk::Line::HeaderEnd) continue;
            header.Close();
            entries.push_back({"0: Header", 0, {}});
            bInRootHeader = false;
        }
        if (kind == CMimeWalk::Line::HeaderEnd) headerEnd();
    }
    if (bInRootHeader) {
        // The article ended inside its header: what it has of a body is empty.
        header.Close();
        entries.push_back({"0: Header", 0, {}});
        walk.Take("");
        headerEnd();
    }
    part.reset();
    walk.Finish();
    m_nShown = walk.Shown() >= 0 ? walk.Shown() : 0;
    return bText;
}
