#pragma once
// The Message-ID of a post: unique, its right-hand side the domain of the user's address, or the
// one the setting "MESSAGEIDDOMAIN" of section "POSTING" in kestro.ini names (the machine's name
// only when the user puts it there).
#include <filesystem>
#include <string>
#include <string_view>

namespace compose {

inline constexpr const char* kPostingSection = "POSTING";
inline constexpr const char* kMessageIdDomainKey = "MESSAGEIDDOMAIN";
// The right-hand side when neither the setting nor the address gives a usable domain.
inline constexpr const char* kFallbackDomain = "kestro.invalid";

// True for a domain that can stand on the right of a Message-ID: dot-separated atoms of
// letters, digits and the atom characters, no empty atom.
bool IsMessageIdDomain(std::string_view domain);
// True for "<left@right>" with both sides dot-atoms (what a server takes as a Message-ID).
bool IsMessageId(std::string_view id);

// The setting when it is a domain, else the part of the address after its last "@" when that
// is one, else kFallbackDomain.
std::string MessageIdDomain(const std::filesystem::path& settingsPath, const std::string& email);

// "<" time in base 36 "." 64 random bits in base 36 "@" domain ">".
std::string MakeMessageId(const std::string& domain);

// The address inside the angle brackets of a From value ("name <a@b>"), or the value itself
// trimmed when it has none.
std::string AddressOf(std::string_view from);

}  // namespace compose
