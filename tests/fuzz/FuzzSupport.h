#pragma once
// Small helpers shared by the fuzz targets.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

// Stops the run with the fuzzer's crash report when a property does not hold.
inline void Check(bool holds) {
    if (!holds) std::abort();
}

inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Splits the input at line feeds (the line feeds dropped).
inline std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t lf = text.find('\n');
        lines.push_back(text.substr(0, lf));
        if (lf == std::string_view::npos) break;
        text.remove_prefix(lf + 1);
    }
    return lines;
}

// A file in memory with a path the programs' file class can open: written afresh for each input.
class MemoryFile {
public:
    MemoryFile() : m_fd(::memfd_create("fuzz-input", 0)) {
        Check(m_fd >= 0);
        m_path = "/proc/self/fd/" + std::to_string(m_fd);
    }
    ~MemoryFile() { ::close(m_fd); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    const std::filesystem::path& Write(std::string_view content) {
        Check(::ftruncate(m_fd, 0) == 0);
        Check(::pwrite(m_fd, content.data(), content.size(), 0) ==
              static_cast<ssize_t>(content.size()));
        return m_path;
    }

private:
    int m_fd;
    std::filesystem::path m_path;
};

// A folder of its own for one fuzzing process, emptied on request; under /dev/shm when there is
// one, so the files never reach a disk.
inline std::filesystem::path ScratchFolder(const char* name) {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec)
                                     ? std::filesystem::path("/dev/shm")
                                     : std::filesystem::temp_directory_path();
    std::filesystem::path folder =
        base / ("kestro-fuzz-" + std::string(name) + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder, ec);
    return folder;
}

// Removes the scratch folder when the fuzzing process ends.
class ScratchCleanup {
public:
    explicit ScratchCleanup(std::filesystem::path folder) : m_folder(std::move(folder)) {}
    ~ScratchCleanup() {
        std::error_code ec;
        std::filesystem::remove_all(m_folder, ec);
    }

private:
    std::filesystem::path m_folder;
};

}  // namespace fuzz
