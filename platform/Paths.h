#pragma once
// Files, folders and the private temporary folder.
#include <filesystem>
#include <string>

namespace platform {

// The process's current directory, without a trailing separator.
std::filesystem::path CurrentDirectory();

// Creates one folder level; true when it exists afterwards.
bool CreateFolder(const std::filesystem::path& folder);

// The per-user private temporary folder (mode 0700) under the system temporary folder,
// created on first use.
std::filesystem::path TempFolder();

// A new, empty file with a unique name in TempFolder(); empty path on failure.
std::filesystem::path MakeTempFile(const std::string& prefix = {});

// Turns text from outside (a host name, a group name, a message id) into one safe, readable
// path component: never empty, no separator, no NUL, never "." or "..". Different inputs give
// different components.
std::string SafeComponent(const std::string& name);

}  // namespace platform
