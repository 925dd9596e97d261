#pragma once
// A thin buffered file over POSIX descriptors: what the programs read their text files with
// (ReadLine) and write their files with.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

class CFile {
public:
    enum Mode {
        modeRead,    // existing file, reading
        modeWrite,   // created or emptied, writing
        modeAppend,  // created when missing, writing at its end
    };

    CFile() = default;
    explicit CFile(const std::filesystem::path& path, Mode mode = modeRead) { Open(path, mode); }
    ~CFile();
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;
    CFile(CFile&& other) noexcept;
    CFile& operator=(CFile&& other) noexcept;

    // Opens the file (closing any file held before); false when the system refuses.
    bool Open(const std::filesystem::path& path, Mode mode = modeRead);
    // Opens the file name in the folder open as folderFd, for reading: one name looked up
    // instead of the whole path, for many files of one folder.
    bool OpenIn(int folderFd, const char* name);
    // Writes out what is buffered and closes; false when a write failed at any time.
    bool Close();
    bool IsOpen() const { return m_fd >= 0; }
    // True after a read or write error.
    bool Failed() const { return m_bFailed; }

    // Up to count bytes; 0 at the end of the file or on a read error.
    std::size_t Read(void* data, std::size_t count);
    // The next byte as 0-255, or -1 at the end of the file or on a read error.
    int GetByte() {
        if (m_nPos < m_nEnd) return static_cast<unsigned char>(m_pBuffer[m_nPos++]);
        return Refill() ? static_cast<unsigned char>(m_pBuffer[m_nPos++]) : -1;
    }
    // The next byte without taking it; -1 as GetByte.
    int PeekByte() {
        if (m_nPos < m_nEnd) return static_cast<unsigned char>(m_pBuffer[m_nPos]);
        return Refill() ? static_cast<unsigned char>(m_pBuffer[m_nPos]) : -1;
    }

    // Reading: the bytes held and not taken yet, read from the file when none are; empty at the
    // end of the file or on a read error. Take(count) takes count of them (at most all).
    std::string_view Held() {
        if (m_nPos >= m_nEnd && !Refill()) return {};
        return {m_pBuffer + m_nPos, m_nEnd - m_nPos};
    }
    void Take(std::size_t count) { m_nPos += count < m_nEnd - m_nPos ? count : m_nEnd - m_nPos; }

    bool Write(const void* data, std::size_t count);
    bool Write(std::string_view text) { return Write(text.data(), text.size()); }
    bool Flush();

private:
    bool Adopt(int fd, Mode mode);
    bool Refill();

    static constexpr std::size_t kBufferSize = 64 * 1024;
    int m_fd = -1;
    Mode m_mode = modeRead;
    bool m_bFailed = false;
    char* m_pBuffer = nullptr;
    std::size_t m_nPos = 0;  // reading: next byte; writing: unused
    std::size_t m_nEnd = 0;  // reading: end of the bytes held; writing: bytes waiting
};
