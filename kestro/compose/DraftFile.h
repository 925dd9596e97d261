#pragma once
// The compose dialog's save file: six fields, each followed by CR LF, in this order: server,
// newsgroup, subject of the article replied to, references, subject, body. The first five are
// single lines; the body is the whole text with its own CR LF line ends. Shift-JIS.
#include <array>
#include <filesystem>
#include <optional>
#include <string>

namespace compose {

struct Draft {
    std::string strServer;
    std::string strGroup;
    std::string strOrigSubject;
    std::string strReferences;
    std::string strSubject;
    std::string strBody;
};

// Creates (or empties) the file and writes the six fields; false when it was not written whole.
bool WriteDraftFile(const std::filesystem::path& file, const Draft& draft);

// What a save file gives back: the first five lines (a field without a line stays empty here and
// keeps its text on screen), and everything after them as it stands, so a body comes back with
// the CR LF written after it.
struct LoadedDraft {
    std::array<std::optional<std::string>, 5> fields;
    std::string strBody;
};

// False when the file does not open.
bool ReadDraftFile(const std::filesystem::path& file, LoadedDraft& draft);

}  // namespace compose
