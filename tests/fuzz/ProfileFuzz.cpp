// The settings reader over any settings file. The input's first three lines are a section, a
// key and a value; the rest is the file. A value that could be written reads back as written
// (trimmed), and the write keeps the file readable.
#include "platform/Profile.h"
#include "tests/fuzz/FuzzSupport.h"

#include <fstream>

namespace {

std::string Trimmed(std::string_view s) {
    constexpr std::string_view blanks = " \t\r\v\f";
    const std::size_t first = s.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return std::string(s.substr(first, s.find_last_not_of(blanks) - first + 1));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path folder = fuzz::ScratchFolder("profile");
    static fuzz::ScratchCleanup cleanup(folder);
    static const std::filesystem::path ini = folder / "kestro.ini";

    std::string_view text = fuzz::AsText(data, size);
    std::string fields[3];
    for (std::string& field : fields) {
        const std::size_t lf = text.find('\n');
        field = std::string(text.substr(0, lf));
        text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
    }
    const auto& [section, key, value] = fields;
    std::ofstream(ini, std::ios::binary | std::ios::trunc)
        .write(text.data(), static_cast<std::streamsize>(text.size()));

    for (std::size_t bufferSize :
         {std::size_t{0}, std::size_t{1}, std::size_t{8}, std::size_t{1024}}) {
        const std::string read =
            platform::GetPrivateProfileString(section, key, value, bufferSize, ini);
        fuzz::Check(read.size() < std::max<std::size_t>(bufferSize, 1));
    }
    platform::GetPrivateProfileInt(section, key, -1, ini);

    if (platform::WritePrivateProfileString(section, key, value, ini)) {
        const std::string expected = Trimmed(value.substr(0, value.find('\0')));
        const std::string read =
            platform::GetPrivateProfileString(section, key, "\x01", expected.size() + 1, ini);
        fuzz::Check(read == expected);
    }
    return 0;
}
