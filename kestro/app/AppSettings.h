#pragma once
// Settings of the main window kept in kestro.ini, section "KESTRO".
#include <filesystem>
#include <string>

#include "textcodec/Utf8.h"

namespace kestro {

// The address "ﾎｰﾑ" shows (key "HOME"); its path is "/bellcove/".
std::string HomeAddress(const std::filesystem::path& iniPath);

// The news server host the registration dialog offers (key "SERVER"), "localhost" by default.
std::string DefaultNewsServer(const std::filesystem::path& iniPath);

// Whether encoded words and text bodies in UTF-8 are decoded: on unless key "UTF8" of section
// "TEXT" is "0".
textcodec::Utf8Decoding Utf8Decoding(const std::filesystem::path& iniPath);

}  // namespace kestro
