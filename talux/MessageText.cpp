#include "talux/MessageText.h"

#include "textcodec/CFile.h"
#include "textcodec/Charset.h"
#include "textcodec/MimeHeader.h"
#include "textcodec/MimeWalk.h"
#include "textcodec/Unfold.h"
#include "textcodec/Utf8.h"
#include "textcodec/Utf8Body.h"
#include "textcodec/ViewerConverter.h"

#include <algorithm>
#include <memory>
#include <system_error>
#include <vector>

namespace talux {

bool LoadMessageText(const std::filesystem::path& file, std::string& text,
                     textcodec::Utf8Decoding utf8) {
    text.clear();
    std::error_code ec;
    if (std::filesystem::is_directory(file, ec)) return false;
    CFile in;
    if (!in.Open(file, CFile::modeRead)) return false;
    // Decoding never lengthens a line; only a CR before each LF of an LF-only file adds bytes.
    const auto size = std::filesystem::file_size(file, ec);
    if (!ec) text.reserve(static_cast<std::size_t>(size + size / 8 + 1024));
    viewer::CTextConverter converter;
    // Whole lines, however long: a piece of a line would lose the ISO-2022-JP mode or the
    // encoded word it is in, and Save As would write a line break that the file does not have.
    std::string line;
    // The shared MIME walk, and the charset (a text leaf's only) and transfer encoding of the
    // body being read.
    textcodec::CMimeWalk walk;
    std::string bodyCharset;
    textcodec::TransferEncoding bodyEncoding = textcodec::TransferEncoding::None;
    // The text of a UTF-8 body in base64 or quoted-printable, and the lines it completes.
    textcodec::CUtf8BodyText bodyText;
    // The text of a body in another charset, and whether its lines are converted one by one.
    std::unique_ptr<textcodec::CCharsetBodyText> charsetText;
    bool bCharsetLines = false;
    // The body is text kestro's cache decoded from quoted-printable: its soft breaks are joined.
    bool bSoftBreaks = false;
    std::vector<std::string> shownLines;
    const auto appendShown = [&text, &shownLines] {
        for (const std::string& shown : shownLines) {
            text += shown;
            text += "\r\n";
        }
        shownLines.clear();
    };
    const auto show = [&](std::string line) {
        using textcodec::TransferEncoding;
        const std::string words = converter.DecodeHeaderWords(line, utf8);
        using textcodec::CMimeWalk;
        const auto kind = walk.Take(words);
        if (kind == CMimeWalk::Line::Delimiter) {
            bodyCharset.clear();
            bodyEncoding = TransferEncoding::None;
            bSoftBreaks = false;
        } else if (kind == CMimeWalk::Line::HeaderEnd) {
            using textcodec::MimeEntity;
            using textcodec::PartEncoding;
            const MimeEntity& entity = walk.Entity();
            const bool bTextLeaf =
                entity.kind == MimeEntity::Kind::Leaf && entity.strType.starts_with("text/");
            bodyCharset = bTextLeaf ? entity.strCharset : std::string();
            bSoftBreaks = bTextLeaf && entity.bSoftBreaks;
            bodyEncoding = entity.encoding == PartEncoding::QuotedPrintable
                               ? TransferEncoding::QuotedPrintable
                           : entity.encoding == PartEncoding::Base64 ? TransferEncoding::Base64
                           : entity.bEncodingNamed                   ? TransferEncoding::Other
                                                                     : TransferEncoding::None;
        }
        // A preamble or epilogue is a body of no charset.
        const bool bBody = kind == CMimeWalk::Line::Body || kind == CMimeWalk::Line::Skip;
        const bool bUtf8Body =
            bBody && textcodec::IsUtf8Charset(bodyCharset) && utf8 == textcodec::Utf8Decoding::On;
        const TransferEncoding encoding = bUtf8Body ? bodyEncoding : TransferEncoding::None;
        if (!bBody && charsetText) {
            charsetText->Finish(shownLines);  // such a body ends with its part
            charsetText.reset();
            bCharsetLines = false;
        }
        if (kind == CMimeWalk::Line::HeaderEnd) {
            const std::string& charset = bodyCharset;
            const TransferEncoding named = bodyEncoding;
            const bool bKnown =
                !textcodec::IsUtf8Charset(charset) && textcodec::IsKnownCharset(charset);
            bCharsetLines = bKnown && !textcodec::IsLineKeptCharset(charset);
            if (bKnown && (bCharsetLines || named == TransferEncoding::Base64 ||
                           named == TransferEncoding::QuotedPrintable))
                charsetText = std::make_unique<textcodec::CCharsetBodyText>(charset);
        }
        if (bBody && charsetText && bodyEncoding == TransferEncoding::Base64) {
            charsetText->AddBase64(line, shownLines);
        } else if (bBody && charsetText && bodyEncoding == TransferEncoding::QuotedPrintable) {
            charsetText->AddQuotedPrintable(line, shownLines);
        } else if (bBody && bCharsetLines) {
            // The line reader takes the byte after a Shift-JIS lead byte with it, a CR or LF
            // too: the line ends are found again after conversion.
            if (bSoftBreaks && !line.empty() && line.back() == '=')
                charsetText->Add(line.substr(0, line.size() - 1), shownLines);
            else
                charsetText->Add(line + '\n', shownLines);
        } else if (encoding == TransferEncoding::Base64) {
            bodyText.AddBase64(line, shownLines);
        } else if (encoding == TransferEncoding::QuotedPrintable) {
            // A soft line break joins the line to the next one.
            const bool bSoftBreak = !line.empty() && line.back() == '=';
            if (bSoftBreak) line.pop_back();
            std::string decoded = converter.QpDecode(line);
            if (!bSoftBreak) decoded += '\n';
            bodyText.Add(decoded, shownLines);
        } else {
            bodyText.Finish(shownLines);  // such a body ends with its part
            std::string shown;
            if (bUtf8Body)
                // UTF-8 first: the encoded words of the line then meet Shift-JIS text.
                shown = converter.JisToSjis(
                    converter.DecodeHeaderWords(converter.Utf8ToSjis(line), utf8));
            else
                shown = converter.JisToSjis(words);
            shownLines.push_back(std::move(shown));
        }
        appendShown();
    };
    // A header folded inside a character of an encoded word is shown on one line, the character
    // whole.
    textcodec::CHeaderFoldJoin join(utf8);
    while (converter.ReadWholeLine(in, line)) join.Take(line, show);
    join.End(show);
    bodyText.Finish(shownLines);
    if (charsetText) charsetText->Finish(shownLines);
    appendShown();
    in.Close();
    return true;
}

std::size_t LinesForward(const std::string& text, std::size_t top, int lines) {
    for (int i = 0; i < lines && top < text.size(); ++i) {
        const std::size_t lf = text.find('\n', top);
        top = lf == std::string::npos ? text.size() : lf + 1;
    }
    return top;
}

std::size_t LinesBack(const std::string& text, std::size_t top, int lines) {
    top = std::min(top, text.size());
    for (int i = 0; i < lines && top > 0; ++i) {
        // top is just after an LF (or the end): the previous line starts after the LF before it.
        const std::size_t lf = top >= 2 ? text.rfind('\n', top - 2) : std::string::npos;
        top = lf == std::string::npos ? 0 : lf + 1;
    }
    return top;
}

}  // namespace talux
