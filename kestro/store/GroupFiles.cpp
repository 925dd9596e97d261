/*
 * Builds every path of one group from the working folder, host and group name, each name passed
 * through platform::SafeComponent, and derives cache file names from message ids. Only ids in
 * angle brackets get a cache or partial file name; any other id gives an empty path.
 * GroupUpdateLock holds a non-blocking flock on the group's update.lock for its lifetime, and
 * PartialCacheTag recovers the tag from a name made by PartialCacheFile.
 */
#include "kestro/store/GroupFiles.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <string_view>
#include <system_error>
#include <utility>

#include "platform/Paths.h"

namespace fs = std::filesystem;

namespace store {
namespace {
// What a partial cache file's name holds between the id and the tag.
constexpr std::string_view kPartialMark = ".ntx.%";

// A lone "<" has size 1 and fails; "<>" passes and gives an empty core.
bool HasBrackets(const std::string& id) {
    return id.size() >= 2 && id.front() == '<' && id.back() == '>';
}
}  // namespace

GroupFiles::GroupFiles(fs::path workDir, std::string host, std::string group)
    : m_workDir(std::move(workDir)), m_host(std::move(host)), m_group(std::move(group)) {}

fs::path GroupFiles::ServerFolder() const { return m_workDir / platform::SafeComponent(m_host); }

fs::path GroupFiles::Folder() const {
    if (m_group.empty()) return ServerFolder();
    return ServerFolder() / platform::SafeComponent(m_group);
}

bool GroupFiles::MakeFolder() const {
    // The server folder is made first because the group folder lies inside it. Only the group
    // folder's result is returned; with an empty group name both calls make the same folder.
    platform::CreateFolder(ServerFolder());
    return platform::CreateFolder(Folder());
}

fs::path GroupFiles::HeaderMdb() const { return Folder() / "header.mdb"; }

fs::path GroupFiles::HeaderIni() const { return Folder() / "header.ini"; }

fs::path GroupFiles::CacheFile(const std::string& messageId) const {
    const std::string name = CacheFileName(messageId);
    if (name.empty()) return {};
    return Folder() / name;
}

fs::path GroupFiles::PartialCacheFile(const std::string& messageId, const std::string& tag) const {
    if (!HasBrackets(messageId)) return {};
    // Every cache file name ends in ".ntx": this one never does.
    return Folder() /
           platform::SafeComponent(MessageIdCore(messageId), std::string(kPartialMark) + tag);
}

GroupUpdateLock::GroupUpdateLock(const GroupFiles& files) {
    files.MakeFolder();
    const fs::path path = files.Folder() / "update.lock";
    // O_CREAT makes the lock file at the first update of the group; O_NOFOLLOW refuses a symbolic
    // link standing in its place.
    m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_fd < 0) return;
    // Each open file has its lock of its own: a second lock of the same process is refused too.
    if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        // Only EWOULDBLOCK means another holder; any other flock failure leaves an object that is
        // not busy and holds no lock, as when open fails.
        m_bBusy = errno == EWOULDBLOCK;
        ::close(m_fd);
        // Reset so the destructor closes nothing.
        m_fd = -1;
    }
}

GroupUpdateLock::~GroupUpdateLock() {
    if (m_fd >= 0) ::close(m_fd);
}

std::string PartialCacheTag(const std::string& fileName) {
    const std::size_t mark = fileName.rfind(kPartialMark);
    return mark == std::string::npos ? std::string() : fileName.substr(mark + kPartialMark.size());
}

std::string MessageIdCore(const std::string& messageId) {
    if (!HasBrackets(messageId)) return {};
    // Drops the first and last byte: "<a@b>" gives "a@b", "<>" gives "".
    return messageId.substr(1, messageId.size() - 2);
}

std::string CacheFileName(const std::string& messageId) {
    if (!HasBrackets(messageId)) return {};
    return platform::SafeComponent(MessageIdCore(messageId), ".ntx");
}

bool IsArticleCached(const fs::path& cacheFile) {
    std::error_code ec;
    const auto size = fs::file_size(cacheFile, ec);
    if (ec) return false;
    if (size == 0) {
        // Any failure to remove lands in ec and is not reported; the answer is false either way.
        fs::remove(cacheFile, ec);
        return false;
    }
    return true;
}

}  // namespace store
