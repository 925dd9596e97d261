#include "tests/support/PythonOracle.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace test_support {

std::optional<std::string> RunPython(const std::string& script, const std::string& input) {
    namespace fs = std::filesystem;
    static int serial = 0;
    const fs::path dir = fs::temp_directory_path() /
                         ("python-oracle-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
    fs::create_directories(dir);
    std::ofstream(dir / "script.py", std::ios::binary) << script;
    std::ofstream(dir / "input", std::ios::binary) << input;
    const std::string command =
        "python3 " + (dir / "script.py").string() + " < " + (dir / "input").string();
    std::optional<std::string> output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        std::string text;
        char buffer[65536];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
        const int status = ::pclose(pipe);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) output = std::move(text);
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    return output;
}

std::string ToHex(const std::string& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        hex += kDigits[c >> 4];
        hex += kDigits[c & 15];
    }
    return hex;
}

std::string FromHex(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

}  // namespace test_support
