#pragma once
// The text a message window shows: every line of a message file, header and body alike, with
// its encoded words decoded and ISO-2022-JP turned into Shift-JIS, each line followed by CR LF.
#include <cstddef>
#include <filesystem>
#include <string>

namespace talux {

// Reads and decodes the whole file into text. False when the file cannot be opened (text is
// left empty). Files with LF line ends give the same text as with CR LF.
bool LoadMessageText(const std::filesystem::path& file, std::string& text);

// The top offset after moving forward by lines text lines (lines end in LF); stops at the end.
std::size_t LinesForward(const std::string& text, std::size_t top, int lines);

// The top offset after moving back by lines text lines; stops at 0.
std::size_t LinesBack(const std::string& text, std::size_t top, int lines);

}  // namespace talux
