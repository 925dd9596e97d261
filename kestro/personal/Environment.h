#pragma once
// The user's identity and signature: section "ENVIRONMENT" of kestro.ini, keys "NAME", "EMAIL"
// and "SIG" (the signature quoted-printable encoded onto one line). Values are Shift-JIS; the
// signature's lines end in CR LF.
#include <filesystem>
#include <string>

namespace personal {

inline constexpr const char* kEnvironmentSection = "ENVIRONMENT";

struct Environment {
    std::string strName;
    std::string strEmail;
    std::string strSignature;
};

// The three values as stored, each whole however long, the signature decoded. A missing file,
// section or key reads as empty.
Environment ReadEnvironment(const std::filesystem::path& iniPath);

// True when both "NAME" and "EMAIL" hold something: the identity a post or a reply needs.
bool HasIdentity(const std::filesystem::path& iniPath);

// Writes "NAME", "EMAIL" and "SIG" in this order; false (and the rest left unwritten) as soon as
// one of them could not be written.
bool WriteEnvironment(const std::filesystem::path& iniPath, const Environment& env);

}  // namespace personal
