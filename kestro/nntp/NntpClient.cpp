#include "kestro/nntp/NntpClient.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include "kestro/nntp/NntpErrorTexts.h"
#include "platform/net/WsaError.h"

namespace {

std::string g_strErrorText;
std::atomic<unsigned short> g_nRedirectedPort{0};
std::atomic<long long> g_nShortIdleMs{0};

void StripLineEnd(std::string& line) {
    for (int i = 0; i < 2 && !line.empty() && line.back() == '\r'; ++i) line.pop_back();
}

}  // namespace

namespace nntp_testing {
void RedirectNntpPort(unsigned short port) { g_nRedirectedPort = port; }
void ShortenIdleTimeout(std::chrono::milliseconds timeout) { g_nShortIdleMs = timeout.count(); }
}  // namespace nntp_testing

CNntpClient::CNntpClient() : m_buffer(kLineBufferSize) {
    if (const long long ms = g_nShortIdleMs) SetIdleTimeout(std::chrono::milliseconds(ms));
}

CNntpClient::~CNntpClient() = default;

bool CNntpClient::Startup() {
    if (m_strHost.empty()) return false;
    m_bStarted = true;
    if (!m_socket.Create()) {
        m_nError = m_socket.LastError();
        return false;
    }
    return true;
}

namespace nntp {

bool ConnectWithRetry(const std::function<bool()>& attempt, const std::function<int()>& lastError) {
    for (int failures = 1;; ++failures) {
        if (attempt()) return true;
        const int error = lastError();
        if (failures >= 100) return false;
        if (error == platform::WSAEISCONN) return true;
        if (error != platform::WSAEADDRINUSE) return false;
        // About one timer tick before the next attempt.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace nntp

bool CNntpClient::Connect(const std::string& host, unsigned short port) {
    if (!m_bStarted) {
        m_nError = platform::WSANOTINITIALISED;
        return false;
    }
    if (port == kNntpPort && g_nRedirectedPort != 0) port = g_nRedirectedPort;
    // A new connection starts with nothing received.
    m_begin = m_end = 0;
    m_state = LineState::Idle;
    m_bDropped = false;
    return nntp::ConnectWithRetry([&] { return m_socket.Connect(host, port); },
                                  [&] { return m_nError = m_socket.LastError(); });
}

bool CNntpClient::StartTls(const std::string& host, std::string& error) {
    // Bytes that came before the handshake are not part of the encrypted conversation.
    m_begin = m_end = 0;
    if (m_socket.StartTls(host, error)) return true;
    m_nError = m_socket.LastError();
    // What happened, in Japanese, first; the library's own words after it.
    const std::string what = nntp::TlsFailureText(m_socket.LastTlsFailure());
    if (!what.empty()) error = what + "\n" + error;
    return false;
}

bool CNntpClient::StartCompression() {
    // Bytes already read after the 206 line are the start of the compressed stream.
    const std::string_view held(m_buffer.data() + m_begin, m_end - m_begin);
    m_begin = m_end = 0;
    if (m_socket.StartCompression(held)) return true;
    m_nError = m_socket.LastError();
    return false;
}

void CNntpClient::Attach(int fd) {
    m_bStarted = true;
    m_socket.Attach(fd);
    m_begin = m_end = 0;
    m_state = LineState::Idle;
    m_bDropped = false;
}

int CNntpClient::Send(std::string_view text) {
    if (!m_bStarted) {
        m_nError = platform::WSANOTINITIALISED;
        return -1;
    }
    if (m_bDropped) return -1;
    int sent = m_socket.Send(text.data(), text.size());
    if (sent < 0) m_nError = m_socket.LastError();
    return sent;
}

int CNntpClient::ReceiveMore() {
    if (!m_bStarted) {
        m_nError = platform::WSANOTINITIALISED;
        return -1;
    }
    if (m_bDropped) return -1;
    if (m_begin > 0) {
        std::memmove(m_buffer.data(), m_buffer.data() + m_begin, m_end - m_begin);
        m_end -= m_begin;
        m_begin = 0;
    }
    int n = m_socket.Receive(m_buffer.data() + m_end, m_buffer.size() - m_end);
    if (n > 0)
        m_end += static_cast<std::size_t>(n);
    else if (n < 0)
        m_nError = m_socket.LastError();
    return n;
}

int CNntpClient::Command(std::string_view command, std::string& status) {
    Send(command);  // a failed send shows as a missing answer
    int n = ReceiveLine(status);
    if (n == 0 || !nntp::AsksForLogin(status)) return n;
    if (MayLogIn()) {
        std::string rest;
        while (ReceiveLine(rest) == 1) {}
        if (!LogIn()) {
            m_state = LineState::Drained;  // the 480 answer's end is still to come for the caller
            return n;
        }
        Send(command);
        n = ReceiveLine(status);
        if (n == 0 || !nntp::AsksForLogin(status)) return n;
    }
    m_strLoginFailure = m_login.strRequired.empty() ? status : m_login.strRequired;
    return n;
}

bool CNntpClient::LogIn() {
    m_bLoginTried = true;
    std::string message;
    if (!m_login.login(*this, message)) {
        m_strLoginFailure = message.empty() ? m_login.strRequired : message;
        return false;
    }
    m_login.bLoggedIn = true;
    return true;
}

void CNntpClient::LoginRequiredAhead() {
    m_strLoginFailure = m_login.strRequired;
    AbortConnection(platform::WSAECONNABORTED);
}

bool CNntpClient::LoginAhead(long repliesBehind) {
    if (!MayLogIn()) {
        LoginRequiredAhead();
        return false;
    }
    // The rest of the 480 answer, then each reply behind it: the login goes out on a connection
    // in step with its commands.
    std::string line;
    for (long i = 0; i <= repliesBehind; ++i) {
        while (ReceiveLine(line) == 1) {}
        if (!m_bComplete) {
            LoginRequiredAhead();
            return false;
        }
    }
    return LogIn();
}

void CNntpClient::AbortConnection(int error) {
    m_socket.Close();
    m_nError = error;
    m_bDropped = true;
    m_bEnded = true;
    m_bComplete = false;
    m_begin = m_end = 0;
}

// Reads and drops bytes up to and including the next line feed: 1 when it came, 0 when the
// connection ended first, -1 when it failed or the line ran on past kMaxResponseSize (the
// connection is then dropped).
int CNntpClient::DropRestOfLine() {
    std::size_t dropped = 0;
    for (;;) {
        const char* p = m_buffer.data() + m_begin;
        if (const char* lf = static_cast<const char*>(std::memchr(p, '\n', m_end - m_begin))) {
            m_begin += static_cast<std::size_t>(lf - p) + 1;
            return 1;
        }
        dropped += m_end - m_begin;
        m_begin = m_end;
        if (dropped > kMaxResponseSize) {
            AbortConnection(platform::WSAENOBUFS);
            return -1;
        }
        const int n = ReceiveMore();
        if (n <= 0) return n;
    }
}

bool CNntpClient::Taken(std::size_t bytes) {
    m_nResponseBytes += bytes;
    if (m_nResponseBytes <= kMaxResponseSize) return true;
    AbortConnection(platform::WSAENOBUFS);
    return false;
}

int CNntpClient::ReceiveReply(std::string& out) {
    if (m_bDropped) return -1;
    // One line, line end included, or the first kReplyBufferSize bytes of a longer one. What
    // follows the line stays for the next read: replies never mix.
    std::size_t take = 0;
    bool closed = false;
    for (;;) {
        const char* p = m_buffer.data() + m_begin;
        const std::size_t held = std::min(m_end - m_begin, kReplyBufferSize);
        if (const char* lf = static_cast<const char*>(std::memchr(p, '\n', held))) {
            take = static_cast<std::size_t>(lf - p) + 1;
            break;
        }
        if (held == kReplyBufferSize) {
            take = held;
            break;
        }
        const int n = ReceiveMore();
        if (n < 0) return -1;  // a line cut short by a failure is no reply
        if (n == 0) {
            closed = true;
            take = held;
            break;
        }
    }
    if (take == 0) {
        if (closed) out.clear();
        return 0;
    }
    const std::string text(m_buffer.data() + m_begin, take);
    m_begin += take;
    if (text.back() != '\n' && !closed && DropRestOfLine() < 0) return -1;
    out.assign(text.c_str());  // up to the first zero byte
    return static_cast<int>(take);
}

// The next line of the stream, receiving as needed; false when the connection ended (or failed)
// with nothing left. A line longer than the buffer comes in pieces; atStart tells whether the
// piece begins a line.
bool CNntpClient::TakeLine(std::string& out) {
    for (;;) {
        const char* p = m_buffer.data() + m_begin;
        const std::size_t n = m_end - m_begin;
        if (const char* lf = static_cast<const char*>(std::memchr(p, '\n', n))) {
            out.assign(p, lf);
            m_begin += static_cast<std::size_t>(lf - p) + 1;
            m_bAtLineStart = !m_bMidLine;
            m_bMidLine = false;
            return Taken(static_cast<std::size_t>(lf - p) + 1);
        }
        if (n >= kLineBufferSize - 1 || m_bEnded) {
            if (n == 0) return false;
            // A line that does not fit the buffer comes out in pieces of its text size.
            const std::size_t take = std::min(n, kLineBufferSize - 1);
            out.assign(p, take);
            m_begin += take;
            m_bAtLineStart = !m_bMidLine;
            m_bMidLine = !(m_bEnded && m_begin == m_end);
            return Taken(take);
        }
        if (ReceiveMore() <= 0) m_bEnded = true;
    }
}

int CNntpClient::ReceiveLine(std::string& out) {
    if (m_state == LineState::Drained) {
        m_state = LineState::Idle;
        m_bComplete = !m_bDropped;
        out.clear();
        return 0;
    }
    if (m_state == LineState::Idle) {
        m_state = LineState::StatusLine;
        m_bComplete = false;
        m_bEnded = m_bDropped;
        m_bMidLine = false;
        m_nResponseBytes = 0;
    }
    for (;;) {
        if (!TakeLine(out)) {
            m_state = LineState::Idle;
            out.clear();
            return 0;
        }
        if (m_bDropZeros) std::erase(out, '\0');
        const std::size_t zero = out.find('\0');
        if (zero != std::string::npos) out.resize(zero);
        StripLineEnd(out);
        const bool terminator = m_bAtLineStart && out == ".";
        switch (m_state) {
        case LineState::StatusLine:
            // Of a status line too long for the buffer only its head is kept.
            while (m_bMidLine) {
                std::string rest;
                if (!TakeLine(rest)) break;
            }
            m_bMultiLine = nntp::IsMultiLineStatus(out);
            if (zero != std::string::npos)
                m_state = m_bMultiLine ? LineState::Draining : LineState::Drained;
            else
                m_state = m_bMultiLine ? LineState::Body : LineState::Drained;
            break;
        case LineState::Body:
            if (terminator && zero == std::string::npos) {
                // The end of the response is not a line of it.
                m_state = LineState::Idle;
                m_bComplete = true;
                out.clear();
                return 0;
            }
            // A line of the text that begins with a dot came with the dot doubled.
            if (m_bAtLineStart && out.starts_with("..")) out.erase(0, 1);
            if (zero != std::string::npos) m_state = LineState::Draining;
            break;
        case LineState::Draining:
            // After a zero byte the rest of the response is read and dropped.
            if (terminator) {
                m_state = LineState::Idle;
                m_bComplete = true;
                out.clear();
                return 0;
            }
            continue;
        case LineState::Idle:
        case LineState::Drained:
            break;
        }
        if (out.empty() && zero != std::string::npos) {
            // A zero byte at the start of the text: nothing more of this response is delivered.
            if (m_state == LineState::Draining) continue;
            m_state = LineState::Idle;
            m_bComplete = true;
            return 0;
        }
        return 1;
    }
}

int CNntpClient::LastError() const { return m_nError; }

const std::string& CNntpClient::ErrorText() {
    g_strErrorText = nntp::ErrorTextFor(m_nError);
    return g_strErrorText;
}

void CNntpClient::Cleanup() {
    m_bStarted = false;
    m_socket.Close();
}

bool CNntpClient::List() {
    m_lstGroups.clear();
    m_nLongListLines = 0;
    std::string line;
    if (Command("LIST\r\n", line) == 0) return false;
    if (nntp::ReplyCode(line) != nntp::kListFollows) {
        while (ReceiveLine(line) == 1) {}
        return false;
    }
    nntp::GroupListEntry entry;
    while (ReceiveLine(line) == 1) {
        const bool whole = m_bAtLineStart && !m_bMidLine;
        if (m_bAtLineStart && m_bMidLine) ++m_nLongListLines;
        if (whole && m_lstGroups.size() < kMaxGroups && nntp::ParseListLine(line, entry))
            m_lstGroups.push_back(std::move(entry));
    }
    return true;
}

const nntp::GroupListEntry& CNntpClient::GetGroup(int index) const {
    static const nntp::GroupListEntry empty;
    if (index < 0 || index >= GetGroupCount()) return empty;
    return m_lstGroups[static_cast<std::size_t>(index)];
}

const std::string& CNntpClient::GetGroupName(int index) const { return GetGroup(index).strName; }

namespace nntp {

bool SplitAtBlank(const std::string& line, std::string& before, std::string& after) {
    const std::size_t blank = line.find(' ');
    if (blank == std::string::npos) {
        before.clear();
        after.clear();
        return false;
    }
    before = line.substr(0, blank);
    after = line.substr(blank + 1);
    return true;
}

bool ParseListLine(const std::string& line, GroupListEntry& entry) {
    entry = GroupListEntry{};
    const std::size_t b1 = line.find(' ');
    if (b1 == std::string::npos) return false;
    entry.strName = line.substr(0, b1);
    const std::size_t b2 = line.find(' ', b1 + 1);
    if (b2 == std::string::npos) return false;
    const std::size_t b3 = line.find(' ', b2 + 1);
    if (b3 == std::string::npos) return false;
    entry.strLast = line.substr(b1 + 1, b2 - b1 - 1);
    entry.strFirst = line.substr(b2 + 1, b3 - b2 - 1);
    entry.strPost = line.substr(b3 + 1);
    return true;
}

}  // namespace nntp
