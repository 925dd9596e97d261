/*
 * Checks a Shift-JIS body before posting: it finds half-width katakana, counts and wraps lines
 * longer than a width in bytes, and reads whether the check is on. Lines splits on LF and drops a
 * CR before it. IsLead marks the first byte of a two-byte character so that no pair is split or
 * misread.
 */
#include "kestro/compose/PostCheck.h"

#include <vector>

#include "kestro/compose/MessageId.h"
#include "platform/Profile.h"

namespace compose {
namespace {

// Lead bytes of Shift-JIS two-byte characters.
bool IsLead(unsigned char c) { return (c >= 0x81 && c <= 0x9f) || (c >= 0xe0 && c <= 0xfc); }

// The lines of the text, without their line ends.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // An empty text gives no lines, and a final line end adds no empty line: "a\r\nb\r\n" gives
    // two.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// Byte offsets where each character of the line starts, and the end.
std::vector<std::size_t> CharStarts(const std::string& line) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < line.size();) {
        starts.push_back(i);
        // A lead byte at the very end counts as a single byte.
        i += IsLead(static_cast<unsigned char>(line[i])) && i + 1 < line.size() ? 2 : 1;
    }
    starts.push_back(line.size());
    return starts;
}

}  // namespace

bool CheckBeforePostIsOn(const std::filesystem::path& settingsPath) {
    // When the setting is absent the check is on.
    return platform::GetPrivateProfileInt(kPostingSection, kCheckBeforePostKey, 1, settingsPath) !=
           0;
}

bool HasHalfWidthKatakana(const std::string& sjis) {
    for (std::size_t i = 0; i < sjis.size(); ++i) {
        const auto c = static_cast<unsigned char>(sjis[i]);
        // The trail byte is skipped, since it can fall into 0xA1–0xDF too.
        if (IsLead(c))
            ++i;
        else if (c >= 0xa1 && c <= 0xdf)
            return true;
    }
    return false;
}

int CountWideLines(const std::string& sjisText, std::size_t columns) {
    int count = 0;
    // The width is counted in bytes, so a two-byte character takes two columns.
    for (const std::string& line : Lines(sjisText)) count += line.size() > columns ? 1 : 0;
    return count;
}

std::string WrapLines(const std::string& sjisText, std::size_t columns) {
    if (columns == 0) return sjisText;
    std::string out;
    const std::vector<std::string> lines = Lines(sjisText);
    for (std::size_t n = 0; n < lines.size(); ++n) {
        std::string rest = lines[n];
        while (rest.size() > columns) {
            const std::vector<std::size_t> starts = CharStarts(rest);
            std::size_t cut = 0;  // the last character start within the width
            for (std::size_t s : starts)
                if (s <= columns) cut = s;
            // cut stays 0 only when the second character starts past the width, as with width 1
            // and a two-byte character first; the line is then left as it is.
            if (cut == 0) break;
            const std::size_t blank = rest.rfind(' ', cut - 1);
            // The break moves back to the last blank before the cut when non-blank text comes
            // before that blank, so a leading indent is never a break point: width 10 and "abc
            // defghijkl" give "abc " and "defghijkl".
            if (blank != std::string::npos && blank > 0 && rest.find_first_not_of(' ') < blank)
                cut = blank + 1;  // the blank stays at the end of the line
            out += rest.substr(0, cut) + "\r\n";
            rest.erase(0, cut);
        }
        out += rest;
        // CR LF after every line but the last, and after the last too when the text ended with LF.
        if (n + 1 < lines.size() || sjisText.ends_with('\n')) out += "\r\n";
    }
    return out;
}

// Splits as Lines does, so a final line end adds no line and an empty text gives 0.
int CountLines(const std::string& text) { return static_cast<int>(Lines(text).size()); }

}  // namespace compose
