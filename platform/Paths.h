#pragma once
// Files, folders and the private temporary folder.
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// The process's current directory, without a trailing separator.
std::filesystem::path CurrentDirectory();

// Creates one folder level; true when it exists afterwards.
bool CreateFolder(const std::filesystem::path& folder);

// The per-user private temporary folder (mode 0700) under the system temporary folder,
// created on first use.
std::filesystem::path TempFolder();

// This process's own folder inside TempFolder() ("parts-<pid>-XXXXXX", mode 0700), made on first
// use (and again when it was removed): the part files of the article shown live there, so two
// processes never show or quote each other's. The folder stays locked while the process lives;
// making one removes the folders of processes that have ended. Empty path on failure.
std::filesystem::path PartFolder();

// A new, empty file with a unique name in TempFolder(); empty path on failure.
std::filesystem::path MakeTempFile(const std::string& prefix = {});

// Turns text from outside (a host name, a group name, a message id) into one safe, readable
// path component: never empty, no separator, no NUL, never "." or "..", at most 255 bytes.
// Different inputs give different components. Ordinary names come back unchanged; '%', '/' and
// control bytes become "%XX"; "" is "%", "." is "%2E", ".." is "%2E%2E". A name longer than
// 255 bytes keeps its head and ends in "%~" and a digest of the whole name.
// With a suffix (a safe text of the caller's, such as ".ntx") the result is the safe name
// followed by the suffix, the whole at most 255 bytes: the name is shortened to leave it room.
std::string SafeComponent(const std::string& name, std::string_view suffix = {});

}  // namespace platform
