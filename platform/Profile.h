#pragma once
// Initialisation-file ("private profile") reading and writing, with the semantics the programs
// rely on: sections and keys compare without regard to case; an absent file, section or key reads
// as the default; a value is cut to size - 1 bytes; a write creates the key, the section and the
// file as needed and replaces the file atomically. Files are CR LF text.
#include <filesystem>
#include <string>

namespace platform {

std::string GetPrivateProfileString(const std::string& section, const std::string& key,
                                    const std::string& defaultValue, std::size_t size,
                                    const std::filesystem::path& file);

// The value's leading decimal digits as a number (0 when there are none); the default when absent.
int GetPrivateProfileInt(const std::string& section, const std::string& key, int defaultValue,
                         const std::filesystem::path& file);

bool WritePrivateProfileString(const std::string& section, const std::string& key,
                               const std::string& value, const std::filesystem::path& file);

}  // namespace platform
