/*
 * Turns outside names (message ids, hosts) into local file names and reads and writes header index
 * lines. Cache names strip the id's brackets, pass the rest through platform::SafeComponent and
 * add ".ntx". A name that would exceed 255 bytes is shortened to a readable head plus a SHA-256
 * digest.
 */
#include "kestro/app/LocalNames.h"

#include <algorithm>
#include <cstdlib>

#include "platform/Paths.h"
#include "platform/Sha256.h"
#include "platform/SjisBytes.h"

namespace kestro {

namespace {
bool HasBrackets(const std::string& id)
{
    // Needs at least two bytes, so "<" alone fails and "<>" gives an empty core.
    return id.size() >= 2 && id.front() == '<' && id.back() == '>';
}

constexpr std::size_t kNameMax = 255;
constexpr char kSuffix[] = ".ntx";
constexpr std::size_t kSuffixLength = sizeof kSuffix - 1;

// A safe component too long to take the suffix keeps a readable head of whole escapes and
// characters, then "%~" and a digest of the id. "%~" never occurs in a component that was not
// shortened, so a shortened name can only meet another one whose digest is the same.
std::string ShortenForSuffix(const std::string& safe, const std::string& id)
{
    constexpr std::size_t kHashChars = 32;
    constexpr char kHex[] = "0123456789ABCDEF";
    // 255 - 4 - 2 - 32 = 217 bytes remain for the readable head.
    const std::size_t budget = kNameMax - kSuffixLength - 2 - kHashChars;
    std::string out;
    for (std::size_t i = 0; i < safe.size();) {
        const auto c = static_cast<unsigned char>(safe[i]);
        std::size_t len = 1;
        // A "%XY" escape is taken whole (3 bytes) and a Shift-JIS lead byte with its trail byte (2
        // bytes), so the cut never splits one.
        if (c == '%')
            len = 3;
        else if (platform::IsSjisLeadByte(c))
            len = 2;
        // A unit cut off by the end of the text is taken as far as it goes.
        len = std::min(len, safe.size() - i);
        if (out.size() + len > budget)
            break;
        out.append(safe, i, len);
        i += len;
    }
    const auto digest = platform::Sha256(id);
    out += "%~";
    // The first 16 digest bytes become 32 uppercase hex characters.
    for (std::size_t i = 0; i < kHashChars / 2; ++i) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 0x0F];
    }
    return out;
}
}  // namespace

std::string MessageIdCore(const std::string& messageId)
{
    if (!HasBrackets(messageId))
        return {};
    return messageId.substr(1, messageId.size() - 2);
}

std::string ArticleCacheFileName(const std::string& messageId)
{
    if (!HasBrackets(messageId))
        return {};
    const std::string core = MessageIdCore(messageId);
    std::string safe = platform::SafeComponent(core);
    // Shortened only when the safe name plus ".ntx" exceeds 255 bytes.
    if (safe.size() + kSuffixLength > kNameMax)
        safe = ShortenForSuffix(safe, core);
    return safe + kSuffix;
}

std::filesystem::path ArticleCachePath(const std::filesystem::path& groupFolder,
                                       const std::string& messageId)
{
    const std::string name = ArticleCacheFileName(messageId);
    if (name.empty())
        return {};
    return groupFolder / name;
}

std::filesystem::path ServerFolderPath(const std::filesystem::path& workDir,
                                       const std::string& host)
{
    return workDir / platform::SafeComponent(host);
}

std::string FormatIndexLine(long row, const std::string& messageId, long long handle)
{
    // For example, row 12, id "<a@b>" and handle 7 give "12 <a@b> ,7".
    return std::to_string(row) + " " + messageId + " ," + std::to_string(handle);
}

bool ParseIndexLine(const std::string& line, long* row, std::string* messageId,
                    long long* handle)
{
    // The last comma is used, so an id holding commas still parses: in "12 <a,b@c> ,7" the handle
    // is 7, the row 12 and the id "<a,b@c>".
    const auto comma = line.rfind(',');
    if (comma == std::string::npos)
        return false;
    const auto blank = line.find(' ');
    if (blank == std::string::npos || blank > comma)
        return false;
    if (handle)
        *handle = std::strtoll(line.c_str() + comma + 1, nullptr, 10);
    if (row)
        *row = std::strtol(line.substr(0, blank).c_str(), nullptr, 10);
    if (messageId) {
        // The id ends at the blank written before the comma.
        std::size_t end = comma;
        // Drops the blank that FormatIndexLine writes before the comma.
        if (end > blank + 1 && line[end - 1] == ' ')
            --end;
        *messageId = end > blank ? line.substr(blank + 1, end - blank - 1) : std::string();
    }
    return true;
}

}  // namespace kestro
