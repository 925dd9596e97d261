#pragma once
// Settings of the main window kept in kestro.ini, section "KESTRO".
#include <filesystem>
#include <string>

namespace kestro {

// The address "ﾎｰﾑ" shows (key "HOME"); its path is "/bellcove/".
std::string HomeAddress(const std::filesystem::path& iniPath);

// The news server host the registration dialog offers (key "SERVER"), "localhost" by default.
std::string DefaultNewsServer(const std::filesystem::path& iniPath);

}  // namespace kestro
