#include "platform/Paths.h"

#include "platform/Sha256.h"
#include "platform/SjisBytes.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string_view>

namespace platform {
namespace {

constexpr std::size_t kNameMax = 255;
constexpr std::size_t kHashChars = 32;  // 128 bits of the digest
constexpr char kHex[] = "0123456789ABCDEF";

// Bytes that cannot stand in a file name, or could not be told apart afterwards. '\\' is kept:
// it is no separator here, and in Shift-JIS it is also the second byte of many characters ("ソ"
// is 0x83 0x5C), which must stay readable. Bytes from 0x80 pass unchanged for the same reason.
bool NeedsEscape(unsigned char c) { return c == '%' || c == '/' || c < 0x20 || c == 0x7F; }

void AppendEscaped(std::string& out, unsigned char c) {
    if (NeedsEscape(c)) {
        out += '%';
        out += kHex[c >> 4];
        out += kHex[c & 0x0F];
    } else {
        out += static_cast<char>(c);
    }
}

// A name too long for one component keeps a readable head, whole characters only, followed by
// "%~" and a digest of the complete name. "%~" never occurs in an unshortened result ('%' there
// is always followed by two hexadecimal digits, or stands alone for the empty name), so the two
// forms never meet, and shortened names differ unless their digests collide.
std::string Shorten(const std::string& name, std::size_t budget) {
    std::string out;
    for (std::size_t i = 0; i < name.size();) {
        std::size_t len =
            (IsSjisLeadByte(static_cast<unsigned char>(name[i])) && i + 1 < name.size()) ? 2 : 1;
        std::string unit;
        for (std::size_t j = 0; j < len; ++j)
            AppendEscaped(unit, static_cast<unsigned char>(name[i + j]));
        if (out.size() + unit.size() > budget) break;
        out += unit;
        i += len;
    }
    auto digest = Sha256(name);
    out += "%~";
    for (std::size_t i = 0; i < kHashChars / 2; ++i) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 0x0F];
    }
    return out;
}

bool IsPrivateFolder(const std::filesystem::path& folder) {
    struct stat st {};
    return !folder.empty() && ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

}  // namespace

std::filesystem::path CurrentDirectory() {
    std::error_code ec;
    auto dir = std::filesystem::current_path(ec);
    return ec ? std::filesystem::path() : dir;
}

bool CreateFolder(const std::filesystem::path& folder) {
    ::mkdir(folder.c_str(), 0777);
    std::error_code ec;
    return std::filesystem::is_directory(folder, ec);
}

// The folder is "kestro-<uid>" in the system temporary folder. If that name is taken by anything
// but our own private folder (another user's folder, a symbolic link, a file), a fresh folder
// with a random name is made instead, so nobody else can see or plant the files put there.
std::filesystem::path TempFolder() {
    static std::mutex mutex;
    static std::filesystem::path cachedBase, cachedFolder;
    std::lock_guard lock(mutex);

    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) base = "/tmp";
    if (base == cachedBase && IsPrivateFolder(cachedFolder)) return cachedFolder;

    std::string name = "kestro-" + std::to_string(::geteuid());
    std::filesystem::path folder = base / name;
    ::mkdir(folder.c_str(), 0700);
    struct stat st {};
    if (::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
        (st.st_mode & 077) != 0)
        ::chmod(folder.c_str(), 0700);
    if (!IsPrivateFolder(folder)) {
        std::string pattern = (base / (name + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr) return {};
        folder = pattern;
    }
    cachedBase = base;
    cachedFolder = folder;
    return folder;
}

namespace {

constexpr std::string_view kPartPrefix = "parts-";
constexpr const char* kLockName = ".lock";

// Takes the lock of a part folder without waiting; the descriptor, or -1 when the folder's owner
// still runs (or the folder has no lock of its own).
int TryLock(const std::filesystem::path& folder) {
    const int fd = ::open((folder / kLockName).c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Removes the part folders of processes that have ended: their lock is free.
void RemoveEndedPartFolders(const std::filesystem::path& base, const std::filesystem::path& own) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(base, ec)) {
        const std::filesystem::path folder = entry.path();
        if (folder == own || !folder.filename().string().starts_with(kPartPrefix) ||
            !entry.is_directory(ec) || entry.is_symlink(ec))
            continue;
        const int fd = TryLock(folder);
        if (fd < 0) continue;
        std::filesystem::remove_all(folder, ec);
        ::close(fd);
    }
}

// Makes a new part folder, locked for this process's life: made under a name the clean-up never
// takes, locked, then renamed into place, so no other process can see it unlocked.
std::filesystem::path MakePartFolder(const std::filesystem::path& base, int& lockFd) {
    const std::string pid = std::to_string(::getpid());
    std::string pattern = (base / ("new-" + pid + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) return {};
    const std::filesystem::path made = pattern;
    const int fd = ::open((made / kLockName).c_str(),
                          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    std::filesystem::path folder = base / (std::string(kPartPrefix) + pid + "-" +
                                           made.filename().string().substr(5 + pid.size()));
    std::error_code ec;
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0 ||
        ::rename(made.c_str(), folder.c_str()) != 0) {
        if (fd >= 0) ::close(fd);
        std::filesystem::remove_all(made, ec);
        return {};
    }
    lockFd = fd;
    return folder;
}

}  // namespace

std::filesystem::path PartFolder() {
    static std::mutex mutex;
    static std::filesystem::path cachedFolder;
    static int lockFd = -1;
    static pid_t owner = 0;
    std::lock_guard lock(mutex);

    const std::filesystem::path base = TempFolder();
    if (base.empty()) return {};
    if (owner == ::getpid() && cachedFolder.parent_path() == base && IsPrivateFolder(cachedFolder))
        return cachedFolder;
    // A folder removed by a cleaner, another temporary folder, or a forked child: a new folder.
    if (lockFd >= 0 && owner == ::getpid()) ::close(lockFd);
    lockFd = -1;
    std::filesystem::path folder = MakePartFolder(base, lockFd);
    if (folder.empty()) return {};
    RemoveEndedPartFolders(base, folder);
    cachedFolder = folder;
    owner = ::getpid();
    return folder;
}

std::filesystem::path MakeTempFile(const std::string& prefix) {
    std::filesystem::path folder = TempFolder();
    if (folder.empty()) return {};
    std::string head = prefix.empty() ? std::string() : SafeComponent(prefix);
    if (head.size() > 200)
        head.resize(200);  // mkstemp makes the name unique; the head is only a hint
    std::string pattern = (folder / (head + "XXXXXX")).string();
    int fd = ::mkstemp(pattern.data());
    if (fd < 0) return {};
    ::close(fd);
    return pattern;
}

std::string SafeComponent(const std::string& name, std::string_view suffix) {
    std::string out;
    if (name.empty()) {
        out = "%";
    } else if (name == ".") {
        out = "%2E";
    } else if (name == "..") {
        out = "%2E%2E";
    } else {
        out.reserve(name.size() + suffix.size());
        for (unsigned char c : name) AppendEscaped(out, c);
        if (out.size() + suffix.size() > kNameMax)
            out = Shorten(name, kNameMax - suffix.size() - 2 - kHashChars);
    }
    out += suffix;
    return out;
}

}  // namespace platform
