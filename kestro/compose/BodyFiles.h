#pragma once
// The body handed over as a temporary text file, as typed or with its HTML tags removed. The
// body is Shift-JIS with CR LF line ends; its lines are kept whole however long they are. The
// reader of a file deletes it.
#include <filesystem>
#include <string>
#include <string_view>

namespace compose {

// The body as it stands, in a new file of the private temporary folder. Empty when the file
// could not be written whole (nothing is left behind then).
std::filesystem::path WriteBodyFile(std::string_view body);

// The body as plain text (PlainTextOf), in a new temporary file; empty as WriteBodyFile.
std::filesystem::path WritePlainTextFile(std::string_view body);

// The signature (decoded, Shift-JIS) in a new temporary file, as it is: without a line end at
// its end when it has none. Empty as WriteBodyFile.
std::filesystem::path WriteSignatureFile(std::string_view signature);

// The body without its HTML tags, line by line with a flag carried over from line to line while
// a tag stays open: a tag is removed, also across lines, and a "<" that never closes removes the
// rest; a "<BR>" that ends a line keeps its line break, every other line runs on into the next
// one; lines left empty go. Character references stay as they are.
std::string PlainTextOf(std::string_view body);

// Writes text into file, creating or emptying it; false when it was not written whole.
bool WriteTextFile(const std::filesystem::path& file, std::string_view text);

}  // namespace compose
