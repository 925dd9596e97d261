/*
 * Sorts a path into missing, ours (SQLite), Jet/ACE, foreign or unreadable by its first 32 bytes,
 * and keeps a process-wide, mutex-guarded record of files whose opens failed and are not ours.
 * NoteFailedOpen probes the file and queues each absolute path at most once, because the noted set
 * is never cleared. TakeUnreadableDbFiles swaps the queue out, so each queued file is handed out
 * once.
 */
#include "kestro/store/ForeignFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <set>

namespace store {
namespace {

constexpr char kSqliteMagic[] = "SQLite format 3";  // 16 bytes with its terminating zero
// A Jet (.mdb) or ACE (.accdb) file names its engine at byte 4.
constexpr std::size_t kJetNameAt = 4;
constexpr const char* kJetNames[] = {"Standard Jet DB", "Standard ACE DB"};

struct Notes {
    std::mutex mutex;
    std::set<std::filesystem::path> noted;
    std::vector<UnreadableDbFile> pending;
};

Notes& TheNotes() {
    // A function-local static, built on first use; C++ makes that first construction happen once
    // even when several threads get here together.
    static Notes notes;
    return notes;
}

}  // namespace

DbFileKind ProbeDbFile(const std::filesystem::path& file) {
    std::error_code ec;
    const auto status = std::filesystem::status(file, ec);
    // Tested before ec, so a path that does not exist is Missing whatever ec holds.
    if (status.type() == std::filesystem::file_type::not_found) return DbFileKind::Missing;
    if (ec || status.type() != std::filesystem::file_type::regular) return DbFileKind::Unreadable;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return DbFileKind::Unreadable;
    char head[32] = {};
    const ssize_t n = ::read(fd, head, sizeof head);
    ::close(fd);
    if (n < 0) return DbFileKind::Unreadable;
    if (n == 0) return DbFileKind::Ours;
    // sizeof counts the terminating zero, so 16 bytes are compared and byte 15 must be zero; a
    // read shorter than 16 bytes is never SQLite.
    if (static_cast<std::size_t>(n) >= sizeof kSqliteMagic &&
        std::memcmp(head, kSqliteMagic, sizeof kSqliteMagic) == 0)
        return DbFileKind::Ours;
    for (const char* name : kJetNames) {
        const std::size_t length = std::strlen(name);
        // The name has to lie within the bytes read: "Standard Jet DB" has 15 characters, so at
        // least 19 bytes are needed.
        if (static_cast<std::size_t>(n) >= kJetNameAt + length &&
            std::memcmp(head + kJetNameAt, name, length) == 0)
            return DbFileKind::Jet;
    }
    return DbFileKind::Foreign;
}

void NoteFailedOpen(const std::filesystem::path& file) {
    const DbFileKind kind = ProbeDbFile(file);
    if (kind == DbFileKind::Missing || kind == DbFileKind::Ours) return;
    std::error_code ec;
    // Normalized, so "dir/./kestro.mdb" and "dir/kestro.mdb" are one key in noted; when absolute()
    // fails, the path as given is the key.
    std::filesystem::path absolute = std::filesystem::absolute(file, ec).lexically_normal();
    if (ec) absolute = file;
    Notes& notes = TheNotes();
    const std::lock_guard lock(notes.mutex);
    // insert() reports true only for a path not seen before, so a file that keeps failing is
    // queued once.
    if (notes.noted.insert(absolute).second) notes.pending.push_back({absolute, kind});
}

std::vector<UnreadableDbFile> TakeUnreadableDbFiles() {
    Notes& notes = TheNotes();
    const std::lock_guard lock(notes.mutex);
    std::vector<UnreadableDbFile> out;
    // The swap leaves pending empty, so the next call returns only what was noted after this one.
    out.swap(notes.pending);
    return out;
}

}  // namespace store
