/*
 * Reads a file line by line and hands each line to a per-line procedure that appends it to the
 * text, either quoted with " > " or as it is, both breaking after every "<BR>". StreamIn only
 * appends, so text keeps whatever it already held.
 */
#include "kestro/compose/QuoteStream.h"

#include <strings.h>

#include <system_error>

#include "textcodec/CFile.h"
#include "textcodec/CTextConverter.h"

namespace compose {
namespace {

// The line with a line break after every "<BR>", then CR LF.
void AppendBreakingAtBr(std::string_view line, std::string& out) {
    std::size_t from = 0;
    for (std::size_t at = line.find('<'); at != std::string_view::npos;
         at = line.find('<', at + 1)) {
        // The match ignores case, and the tag is always written back as "<BR>" in upper case:
        // "a<br>b" gives "a<BR>", CR LF, "b", CR LF.
        if (line.size() - at >= 4 && strncasecmp(line.data() + at, "<BR>", 4) == 0) {
            out.append(line.substr(from, at - from));
            out += "<BR>\r\n";
            from = at + 4;
            // Together with the loop's at + 1, the next search starts just past the tag.
            at += 3;
        }
    }
    out.append(line.substr(from));
    out += "\r\n";
}

}  // namespace

void QuoteStreamProc(std::string_view line, std::string& out) {
    out += " > ";
    AppendBreakingAtBr(line, out);
}

void HtmlStreamProc(std::string_view line, std::string& out) { AppendBreakingAtBr(line, out); }

bool StreamIn(const std::filesystem::path& file, StreamProc proc, std::string& text) {
    CFile in;
    if (file.empty() || !in.Open(file, CFile::modeRead)) return false;
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    // This reserves room for the file plus an eighth for the added quote marks and line ends, so a
    // file of 800 bytes reserves 900 more. When the size cannot be read, nothing is reserved and
    // reading still goes on.
    if (!ec) text.reserve(text.size() + size + size / 8);
    std::string line;
    while (CTextConverter::ReadWholeLine(in, line)) proc(line, text);
    return true;
}

}  // namespace compose
