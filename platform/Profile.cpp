#include "platform/Profile.h"

#include "platform/SjisBytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>
#include <vector>

// The file is read afresh on every call; nothing is cached.
//
// Reading rules (those of the Windows functions where the programs can tell):
// - "[name]" opens a section; the name runs to the last ']' on the line and is trimmed.
// - "key=value" inside a section: key and value trimmed of blanks and tabs; the first '=' splits.
// - Lines starting with ';' are comments; lines without '=' and keys before the first section are
//   ignored by lookups. All such lines are kept as they are when the file is rewritten.
// - Names compare with ASCII case folding only, so Shift-JIS trail bytes are never folded.
// - A section or key that appears twice: the first one counts, for reading and writing alike.
// - LF and CR LF line ends are both read; a rewrite writes CR LF throughout. A UTF-8 byte-order
//   mark at the start is skipped and kept.

namespace platform {
namespace {

constexpr std::string_view kBlanks = " \t\r\v\f";
constexpr std::string_view kBom = "\xEF\xBB\xBF";

std::string_view Trim(std::string_view s) {
    auto first = s.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    auto last = s.find_last_not_of(kBlanks);
    return s.substr(first, last - first + 1);
}

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Single-byte letters compare without case; a double-byte character compares byte for byte, so
// a second byte in the letter range ("\x83\x41" and "\x83\x61" are two different characters)
// is never folded.
bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (IsSjisLeadByte(static_cast<unsigned char>(a[i])) && i + 1 < a.size()) {
            if (a[i] != b[i] || a[i + 1] != b[i + 1]) return false;
            ++i;
        } else if (FoldAscii(a[i]) != FoldAscii(b[i])) {
            return false;
        }
    }
    return true;
}

// The C string the Windows functions would have seen.
std::string_view UpToNul(const std::string& s) { return std::string_view(s.c_str()); }

// At most size - 1 bytes; a double-byte character that would be cut in half is left out whole.
std::string CutToBuffer(std::string_view text, std::size_t size) {
    if (size == 0) return {};
    std::size_t limit = size - 1;
    if (text.size() <= limit) return std::string(text);
    std::size_t i = 0;
    while (i < limit) {
        std::size_t step = IsSjisLeadByte(static_cast<unsigned char>(text[i])) ? 2 : 1;
        if (i + step > limit) break;
        i += step;
    }
    return std::string(text.substr(0, i));
}

enum class Kind { Other, Section, Key };

struct Parsed {
    Kind kind = Kind::Other;
    std::string_view name;   // section or key name
    std::string_view value;  // key value
};

Parsed Classify(std::string_view line) {
    Parsed p;
    std::string_view t = Trim(line);
    if (t.empty() || t.front() == ';') return p;
    if (t.front() == '[') {
        auto close = t.rfind(']');
        if (close != std::string_view::npos && close > 0) {
            p.kind = Kind::Section;
            p.name = Trim(t.substr(1, close - 1));
        }
        return p;
    }
    auto eq = t.find('=');
    if (eq == std::string_view::npos) return p;
    p.name = Trim(t.substr(0, eq));
    if (p.name.empty()) return p;
    p.kind = Kind::Key;
    p.value = Trim(t.substr(eq + 1));
    return p;
}

struct IniText {
    bool bom = false;
    std::vector<std::string_view> lines;  // without line ends, views into the read text
};

IniText SplitLines(std::string_view data) {
    IniText ini;
    if (data.substr(0, kBom.size()) == kBom) {
        ini.bom = true;
        data.remove_prefix(kBom.size());
    }
    while (!data.empty()) {
        auto lf = data.find('\n');
        std::string_view line = data.substr(0, lf);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        ini.lines.push_back(line);
        if (lf == std::string_view::npos) break;
        data.remove_prefix(lf + 1);
    }
    return ini;
}

// False when the file exists but cannot be read; a missing file reads as empty.
bool ReadWholeFile(const std::filesystem::path& file, std::string& data) {
    data.clear();
    std::error_code ec;
    auto status = std::filesystem::status(file, ec);
    if (status.type() == std::filesystem::file_type::not_found) return true;
    if (ec || status.type() != std::filesystem::file_type::regular) return false;
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) return false;
    data = std::move(buffer).str();
    return true;
}

struct Location {
    std::optional<std::size_t> section;  // index of the section's header line
    std::optional<std::size_t> key;      // index of the key's line
    std::size_t insertAt = 0;            // where a new key of the section goes
};

Location Find(const IniText& ini, std::string_view section, std::string_view key) {
    Location loc;
    bool inside = false;
    for (std::size_t i = 0; i < ini.lines.size(); ++i) {
        Parsed p = Classify(ini.lines[i]);
        if (p.kind == Kind::Section) {
            if (loc.section) break;  // the first matching section has ended
            inside = EqualNoCase(p.name, section);
            if (inside) {
                loc.section = i;
                loc.insertAt = i + 1;
            }
            continue;
        }
        if (!inside) continue;
        if (!Trim(ini.lines[i]).empty() && Trim(ini.lines[i]).front() != ';') loc.insertAt = i + 1;
        if (p.kind == Kind::Key && EqualNoCase(p.name, key)) {
            loc.key = i;
            return loc;
        }
    }
    return loc;
}

std::optional<std::string> ReadValue(const std::string& section, const std::string& key,
                                     const std::filesystem::path& file) {
    std::string data;
    if (!ReadWholeFile(file, data)) return std::nullopt;
    IniText ini = SplitLines(data);
    Location loc = Find(ini, Trim(UpToNul(section)), Trim(UpToNul(key)));
    if (!loc.key) return std::nullopt;
    return std::string(Classify(ini.lines[*loc.key]).value);
}

mode_t CurrentUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0)
            return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8)) & 0777;
    }
    return 022;
}

bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Writes a new file beside the old one and renames it over it, so a reader (or a crash) sees
// either the old file or the new one, never a mixture.
bool ReplaceFile(const std::filesystem::path& file, std::string_view content) {
    std::filesystem::path folder = file.parent_path();
    if (folder.empty()) folder = ".";
    std::string pattern = (folder / ("." + file.filename().string() + ".XXXXXX")).string();
    int fd = ::mkstemp(pattern.data());
    if (fd < 0) return false;
    struct stat old {};
    mode_t mode =
        (::stat(file.c_str(), &old) == 0) ? (old.st_mode & 07777) : (0666 & ~CurrentUmask());
    bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, content) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok) ok = ::rename(pattern.c_str(), file.c_str()) == 0;
    if (!ok) {
        ::unlink(pattern.c_str());
        return false;
    }
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// A symbolic link to the settings file keeps working: the file it points to is replaced.
std::filesystem::path WriteTarget(const std::filesystem::path& file) {
    std::error_code ec;
    if (!std::filesystem::is_symlink(file, ec)) return file;
    auto target = std::filesystem::weakly_canonical(file, ec);
    return ec ? file : target;
}

}  // namespace

std::string GetPrivateProfileString(const std::string& section, const std::string& key,
                                    const std::string& defaultValue, std::size_t size,
                                    const std::filesystem::path& file) {
    auto value = ReadValue(section, key, file);
    return CutToBuffer(value ? std::string_view(*value) : UpToNul(defaultValue), size);
}

int GetPrivateProfileInt(const std::string& section, const std::string& key, int defaultValue,
                         const std::filesystem::path& file) {
    auto value = ReadValue(section, key, file);
    if (!value || value->empty()) return defaultValue;
    long long number = 0;
    for (char c : *value) {
        if (c < '0' || c > '9') break;
        number = number * 10 + (c - '0');
        if (number > INT_MAX) return INT_MAX;
    }
    return static_cast<int>(number);
}

bool WritePrivateProfileString(const std::string& section, const std::string& key,
                               const std::string& value, const std::filesystem::path& file) {
    // Anything that would change the file's structure (a line break, a key that reads back as a
    // comment, a section or another key) is refused rather than written.
    std::string_view sec = Trim(UpToNul(section));
    std::string_view name = Trim(UpToNul(key));
    std::string_view text = UpToNul(value);
    if (HasLineBreak(sec) || HasLineBreak(name) || HasLineBreak(text)) return false;
    if (name.empty() || name.front() == ';' || name.front() == '[' ||
        name.find('=') != std::string_view::npos)
        return false;

    std::filesystem::path target = WriteTarget(file);
    std::string data;
    if (!ReadWholeFile(target, data)) return false;
    IniText ini = SplitLines(data);
    Location loc = Find(ini, sec, name);

    std::string keyLine = std::string(name) + "=" + std::string(text);
    std::string sectionLine = "[" + std::string(sec) + "]";
    std::vector<std::string_view> lines = ini.lines;
    if (loc.key) {
        lines[*loc.key] = keyLine;
    } else if (loc.section) {
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(loc.insertAt), keyLine);
    } else {
        lines.push_back(sectionLine);
        lines.push_back(keyLine);
    }

    std::string out;
    out.reserve(data.size() + keyLine.size() + sectionLine.size() + 8);
    if (ini.bom) out += kBom;
    for (auto line : lines) {
        out += line;
        out += "\r\n";
    }
    return ReplaceFile(target, out);
}

}  // namespace platform
