#pragma once
// The check before a post (setting "CHECKBEFOREPOST" of section "POSTING", on unless "0"): what
// a reader of the article may stumble over. Text is Shift-JIS, CR LF lines.
#include <filesystem>
#include <string>

namespace compose {

inline constexpr const char* kCheckBeforePostKey = "CHECKBEFOREPOST";
inline constexpr std::size_t kMaxLineColumns = 76;
inline constexpr int kMaxSignatureLines = 4;
inline constexpr std::size_t kMaxCrosspostGroups = 5;

bool CheckBeforePostIsOn(const std::filesystem::path& settingsPath);

// True when the text holds half-width katakana (single bytes 0xA1 to 0xDF).
bool HasHalfWidthKatakana(const std::string& sjis);
// The number of lines wider than columns (a double-byte character takes two columns).
int CountWideLines(const std::string& sjisText, std::size_t columns = kMaxLineColumns);
// Every line wider than columns broken after the last blank that keeps it within them, or at
// the width itself, never inside a character.
std::string WrapLines(const std::string& sjisText, std::size_t columns = kMaxLineColumns);
// The number of lines of a signature (a last line without a line end counts).
int CountLines(const std::string& text);

}  // namespace compose
