/*
 * Reads and writes the identity keys of the environment section through the profile functions,
 * every read using an unlimited buffer. The signature is quoted-printable encoded on write and
 * decoded on read, so its line breaks fit on the key's one line.
 */
#include "kestro/personal/Environment.h"

#include <limits>

#include "platform/Profile.h"
#include "textcodec/CTextConverter.h"

namespace personal {
namespace {

// No read buffer cuts a value: a long signature comes back to the dialog whole, so saving it
// again never loses its end.
constexpr std::size_t kWhole = std::numeric_limits<std::size_t>::max();

std::string Read(const std::filesystem::path& iniPath, const char* key) {
    return platform::GetPrivateProfileString(kEnvironmentSection, key, "", kWhole, iniPath);
}

}  // namespace

Environment ReadEnvironment(const std::filesystem::path& iniPath) {
    Environment env;
    env.strName = Read(iniPath, "NAME");
    env.strEmail = Read(iniPath, "EMAIL");
    env.strSignature = CTextConverter::QpDecode(Read(iniPath, "SIG"));
    return env;
}

bool HasIdentity(const std::filesystem::path& iniPath) {
    // The raw values are checked; the && skips reading "EMAIL" when "NAME" is empty.
    return !Read(iniPath, "NAME").empty() && !Read(iniPath, "EMAIL").empty();
}

bool WriteEnvironment(const std::filesystem::path& iniPath, const Environment& env) {
    // The && chain stops at the first write that fails, so keys later in the chain keep their old
    // values.
    return platform::WritePrivateProfileString(kEnvironmentSection, "NAME", env.strName, iniPath) &&
           platform::WritePrivateProfileString(kEnvironmentSection, "EMAIL", env.strEmail,
                                               iniPath) &&
           platform::WritePrivateProfileString(kEnvironmentSection, "SIG",
                                               CTextConverter::QpEncode(env.strSignature), iniPath);
}

}  // namespace personal
