#pragma once
// The body of a reply filled from a quote file, one line of the file per piece. Lines are kept
// whole however long they are; nothing is converted (the files are Shift-JIS).
#include <filesystem>
#include <string>
#include <string_view>

namespace compose {

// " > ", the line, CR LF.
void QuoteStreamProc(std::string_view line, std::string& out);
// The line, CR LF.
void HtmlStreamProc(std::string_view line, std::string& out);
// In both, every "<BR>" of the line, in any case, is written as "<BR>" and CR LF, so the line
// breaks after it; the text after it goes on without a quote mark.

using StreamProc = void (*)(std::string_view line, std::string& out);

// Every line of the file through proc, appended to text; false when the file does not open.
bool StreamIn(const std::filesystem::path& file, StreamProc proc, std::string& text);

}  // namespace compose
