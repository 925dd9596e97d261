#include "kestro/app/LocalNames.h"

#include <cstdlib>

#include "platform/Paths.h"

namespace kestro {

namespace {
bool HasBrackets(const std::string& id)
{
    return id.size() >= 2 && id.front() == '<' && id.back() == '>';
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
    return platform::SafeComponent(MessageIdCore(messageId)) + ".ntx";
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
    return std::to_string(row) + " " + messageId + " ," + std::to_string(handle);
}

bool ParseIndexLine(const std::string& line, long* row, std::string* messageId,
                    long long* handle)
{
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
        if (end > blank + 1 && line[end - 1] == ' ')
            --end;
        *messageId = end > blank ? line.substr(blank + 1, end - blank - 1) : std::string();
    }
    return true;
}

}  // namespace kestro
