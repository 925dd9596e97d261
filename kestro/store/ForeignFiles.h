#pragma once
// Database files that are not ours: a kestro.mdb or header.mdb that is no SQLite database (a Jet
// database copied from the Windows program, or any other file) is never written, overwritten or
// removed; every open of it fails. Each such file is noted once per process when an open fails
// on it, so the window can tell the user which file cannot be read and why, once.
#include <filesystem>
#include <string>
#include <vector>

namespace store {

enum class DbFileKind {
    Missing,     // no file: a new database may be made there
    Ours,        // an SQLite database (or an empty file, which SQLite takes as a new one)
    Jet,         // a Jet or ACE database ("Standard Jet DB" / "Standard ACE DB")
    Foreign,     // any other file
    Unreadable,  // the file cannot be read (permissions, a folder, an I/O error)
};

// What lies at path, judged by its first bytes.
DbFileKind ProbeDbFile(const std::filesystem::path& file);

struct UnreadableDbFile {
    std::filesystem::path file;  // absolute
    DbFileKind kind;             // Jet, Foreign or Unreadable
};

// Called when an open of file failed: notes it when it is not a database of ours and was not
// noted before in this process.
void NoteFailedOpen(const std::filesystem::path& file);

// The files noted since the last call, each handed out once per process.
std::vector<UnreadableDbFile> TakeUnreadableDbFiles();

}  // namespace store
