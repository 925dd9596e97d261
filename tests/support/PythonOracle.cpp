#include "tests/support/PythonOracle.h"

#include <sys/wait.h>

#include <cstdio>

#include "tests/support/TempFolder.h"

namespace test_support {

std::optional<std::string> RunPython(const std::string& script, const std::string& input) {
    const TempFolder dir("python-oracle");
    WriteBytes(dir / "script.py", script);
    WriteBytes(dir / "input", input);
    const std::string command =
        "python3 " + (dir / "script.py").string() + " < " + (dir / "input").string();
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return std::nullopt;
    std::string text;
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        text.append(buffer, n);
    const int status = ::pclose(pipe);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return text;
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
