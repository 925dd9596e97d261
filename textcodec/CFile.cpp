/*
 * Buffered file I/O over a POSIX descriptor. Open and OpenIn retry interrupted opens and hand the
 * descriptor to Adopt, which sets the mode and allocates one buffer of kBufferSize bytes. In read
 * mode the buffer holds data fetched by Refill and consumed by Read. In the write modes it holds
 * bytes from Write until Flush or Close sends them. m_bFailed records a read or write error and
 * stays set until the next Adopt; Flush and Close report it.
 */
#include "textcodec/CFile.h"

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

// Errors from the final flush are discarded here; call Close to see them.
CFile::~CFile() { Close(); }

CFile::CFile(CFile&& other) noexcept { *this = std::move(other); }

CFile& CFile::operator=(CFile&& other) noexcept {
    if (this != &other) {
        Close();
        // The source is left with descriptor -1 and no buffer, so its own Close touches nothing.
        m_fd = std::exchange(other.m_fd, -1);
        m_mode = other.m_mode;
        m_bFailed = std::exchange(other.m_bFailed, false);
        m_pBuffer = std::exchange(other.m_pBuffer, nullptr);
        m_nPos = std::exchange(other.m_nPos, 0);
        m_nEnd = std::exchange(other.m_nEnd, 0);
    }
    return *this;
}

bool CFile::Open(const std::filesystem::path& path, Mode mode) {
    Close();
    // O_CLOEXEC keeps the descriptor out of programs started by exec.
    int flags = O_CLOEXEC;
    switch (mode) {
    case modeRead:
        flags |= O_RDONLY;
        break;
    case modeWrite:
        flags |= O_WRONLY | O_CREAT | O_TRUNC;
        break;
    case modeAppend:
        flags |= O_WRONLY | O_CREAT | O_APPEND;
        break;
    }
    int fd;
    do {
        fd = ::open(path.c_str(), flags, 0644);
    } while (fd < 0 && errno == EINTR);
    return Adopt(fd, mode);
}

bool CFile::OpenIn(int folderFd, const char* name) {
    Close();
    int fd;
    do {
        fd = ::openat(folderFd, name, O_CLOEXEC | O_RDONLY);
    } while (fd < 0 && errno == EINTR);
    return Adopt(fd, modeRead);
}

// Fails without touching the object when fd is negative. The buffer is allocated only when none
// exists.
bool CFile::Adopt(int fd, Mode mode) {
    if (fd < 0) return false;
    m_fd = fd;
    m_mode = mode;
    m_bFailed = false;
    m_nPos = m_nEnd = 0;
    if (!m_pBuffer) m_pBuffer = new char[kBufferSize];
    return true;
}

bool CFile::Close() {
    bool ok = true;
    if (m_fd >= 0) {
        ok = Flush();
        // An error from close counts only in the write modes.
        if (::close(m_fd) != 0 && m_mode != modeRead) ok = false;
        m_fd = -1;
    }
    ok = ok && !m_bFailed;
    // The buffer is freed on every Close, so a reopen allocates a new one.
    delete[] m_pBuffer;
    m_pBuffer = nullptr;
    m_nPos = m_nEnd = 0;
    return ok;
}

// Returns false at end of file and on error, but only an error sets m_bFailed; each successful
// read replaces the buffer contents from offset 0.
bool CFile::Refill() {
    if (m_fd < 0 || m_mode != modeRead || m_bFailed) return false;
    for (;;) {
        ssize_t got = ::read(m_fd, m_pBuffer, kBufferSize);
        if (got > 0) {
            m_nPos = 0;
            m_nEnd = static_cast<std::size_t>(got);
            return true;
        }
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) m_bFailed = true;
        m_nPos = m_nEnd = 0;
        return false;
    }
}

// Returns the number of bytes copied, short only when Refill fails.
std::size_t CFile::Read(void* data, std::size_t count) {
    auto* out = static_cast<char*>(data);
    std::size_t done = 0;
    while (done < count) {
        if (m_nPos == m_nEnd && !Refill()) break;
        std::size_t n = std::min(count - done, m_nEnd - m_nPos);
        std::memcpy(out + done, m_pBuffer + m_nPos, n);
        m_nPos += n;
        done += n;
    }
    return done;
}

bool CFile::Write(const void* data, std::size_t count) {
    if (m_fd < 0 || m_mode == modeRead) return false;
    const auto* in = static_cast<const char*>(data);
    // If kBufferSize were 8 with 5 bytes held, writing 4 flushes the 5 and buffers the 4. Writing
    // 8 flushes and sends the 8 directly.
    if (m_nEnd + count > kBufferSize) {
        if (!Flush()) return false;
        if (count >= kBufferSize) {
            while (count > 0) {
                ssize_t put = ::write(m_fd, in, count);
                if (put < 0 && errno == EINTR) continue;
                // Records the failure and returns false.
                if (put <= 0) return !(m_bFailed = true);
                in += put;
                count -= static_cast<std::size_t>(put);
            }
            return true;
        }
    }
    std::memcpy(m_pBuffer + m_nEnd, in, count);
    m_nEnd += count;
    return true;
}

bool CFile::Flush() {
    if (m_fd < 0 || m_mode == modeRead) return !m_bFailed;
    std::size_t done = 0;
    while (done < m_nEnd) {
        ssize_t put = ::write(m_fd, m_pBuffer + done, m_nEnd - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            m_bFailed = true;
            break;
        }
        done += static_cast<std::size_t>(put);
    }
    // The buffer is emptied whether or not every byte went out; a failure is left in m_bFailed.
    m_nEnd = 0;
    return !m_bFailed;
}
