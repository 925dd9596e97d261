#include "kestro/app/AppSettings.h"

#include "platform/Profile.h"

namespace kestro {

std::string HomeAddress(const std::filesystem::path& iniPath) {
    return platform::GetPrivateProfileString(
        "KESTRO", "HOME", "http://www.bellcove.example/bellcove/", 1024, iniPath);
}

std::string DefaultNewsServer(const std::filesystem::path& iniPath) {
    return platform::GetPrivateProfileString("KESTRO", "SERVER", "localhost", 1024, iniPath);
}

textcodec::Utf8Decoding Utf8Decoding(const std::filesystem::path& iniPath) {
    return platform::GetPrivateProfileString("TEXT", "UTF8", "1", 1024, iniPath) == "0"
               ? textcodec::Utf8Decoding::Off
               : textcodec::Utf8Decoding::On;
}

}  // namespace kestro
