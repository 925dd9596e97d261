/*
 * Writes the body and signature into temporary files, with an empty path meaning failure, and
 * makes a plain-text copy of an HTML body by stripping its tags. PlainTextOf cuts the body after
 * each LF and hands every line to StripLine, which carries a tag left open into the next line.
 */
#include "kestro/compose/BodyFiles.h"

#include <strings.h>

#include <system_error>

#include "textcodec/CFile.h"
#include "textcodec/CTextConverter.h"

namespace compose {
namespace {

// A file made but not fully written is removed before the empty path returns.
std::filesystem::path WriteTempFile(std::string_view text) {
    const std::filesystem::path file = CTextConverter::GetTempFile();
    if (file.empty()) return {};
    if (!WriteTextFile(file, text)) {
        std::error_code ec;
        std::filesystem::remove(file, ec);
        return {};
    }
    return file;
}

// Only a tag at the very end of its line, just before CR LF, in any case.
bool IsBrLineEnd(std::string_view rest) {
    return rest.size() == 6 && strncasecmp(rest.data(), "<BR>\r\n", 6) == 0;
}

// One line with its line end (when it has one); inside is the flag carried between lines.
void StripLine(std::string line, bool& inside, std::string& out) {
    // With no '>' here, the whole line is dropped, line end included.
    if (inside) {
        const std::size_t close = line.find('>');
        if (close == std::string::npos) return;
        line.erase(0, close + 1);
        inside = false;
    }
    bool endsInBreak = false;
    // Searches from the start after each erase: "a<b>c<BR>\r\n" leaves "ac\r\n".
    for (std::size_t open = line.find('<'); open != std::string::npos; open = line.find('<')) {
        const std::size_t close = line.find('>', open);
        // An unclosed tag takes the rest of the line, line end too, into the next.
        if (close == std::string::npos) {
            line.erase(open);
            inside = true;
            break;
        }
        if (IsBrLineEnd(std::string_view(line).substr(open))) {
            line.erase(open, 4);
            endsInBreak = true;
        } else {
            line.erase(open, close - open + 1);
        }
    }
    // Other lines lose their CR LF, so "a\r\nb\r\n" becomes "ab".
    if (!endsInBreak && line.size() >= 2 && line[line.size() - 2] == '\r')
        line.resize(line.size() - 2);
    out += line;
}

}  // namespace

bool WriteTextFile(const std::filesystem::path& file, std::string_view text) {
    CFile out;
    if (!out.Open(file, CFile::modeWrite)) return false;
    const bool written = out.Write(text);
    // Close runs even after a failed write.
    return out.Close() && written;
}

std::filesystem::path WriteBodyFile(std::string_view body) { return WriteTempFile(body); }

std::filesystem::path WriteSignatureFile(std::string_view signature) {
    return WriteTempFile(signature);
}

std::filesystem::path WritePlainTextFile(std::string_view body) {
    return WriteTempFile(PlainTextOf(body));
}

std::string PlainTextOf(std::string_view body) {
    std::string out;
    out.reserve(body.size());
    bool inside = false;
    while (!body.empty()) {
        const std::size_t lf = body.find('\n');
        const std::size_t length = lf == std::string_view::npos ? body.size() : lf + 1;
        StripLine(std::string(body.substr(0, length)), inside, out);
        body.remove_prefix(length);
    }
    return out;
}

}  // namespace compose
