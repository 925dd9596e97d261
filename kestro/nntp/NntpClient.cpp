#include "kestro/nntp/NntpClient.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include "platform/net/WsaError.h"

namespace {

// Error texts, Shift-JIS, keyed by Windows Sockets numbers.
struct ErrorEntry {
    int nCode;
    const char* pszText;
};
constexpr ErrorEntry kErrorTexts[] = {
    {10014,
     "\x88\xf8\x90\x94 nSockAddrLen \x82\xaa\x95s\x90\xb3\x82\xc5\x82\xb7\x81"
     "B"},  // 引数 nSockAddrLen が不正です。
    {10022,
     "\x83z\x83X\x83g \x83"
     "A\x83h\x83\x8c\x83X\x82\xaa\x96\xb3\x8c\xf8\x82\xc5\x82\xb7\x81"
     "B"},  // ホスト アドレスが無効です。
    {10024,
     "\x97\x98\x97p\x82\xc5\x82\xab\x82\xe9\x83t\x83@\x83"
     "C\x83\x8b \x83"
     "f\x83"
     "B\x83X\x83N\x83\x8a\x83v\x83^\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1\x81"
     "B"},  // 利用できるファイル ディスクリプタがありません。
    {10035,
     "\x83\x5c\x83P\x83"
     "b\x83g\x82\xaa\x94\xf1\x83u\x83\x8d\x83"
     "b\x83L\x83\x93\x83O\x82\xc9\x82\xc8\x82\xc1\x82\xc4\x82\xa2\x82\xc4\x81"
     "A\x90\xda\x91\xb1\x82\xaa\x8a\xae\x97\xb9\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x81"
     "B "},  // ソケットが非ブロッキングになっていて、接続が完了できません。
    {10036,
     "\x8e\xc0\x8ds\x92\x86\x82\xcc Windows \x83\x5c\x83P\x83"
     "b\x83g\x91\x80\x8d\xec\x82\xaa\x83u\x83\x8d\x83"
     "b\x83L\x83\x93\x83O\x82\xb3\x82\xea\x82\xc4\x82\xa2\x82\xdc\x82\xb7\x81"
     "B"},  // 実行中の Windows ソケット操作がブロッキングされています。
    {10038,
     "\x83"
     "f\x83"
     "B\x83X\x83N\x83\x8a\x83v\x83^\x82\xaa\x83\x5c\x83P\x83"
     "b\x83g\x82\xc5\x82\xcd\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1\x81"
     "B"},  // ディスクリプタがソケットではありません。
    {10039,
     "\x88\xb6\x90\xe6\x83"
     "A\x83h\x83\x8c\x83X\x82\xaa\x95K\x97v\x82\xc5\x82\xb7\x81"
     "B"},  // 宛先アドレスが必要です。
    {10047,
     "\x8ew\x92\xe8\x82\xb5\x82\xbd\x83"
     "A\x83h\x83\x8c\x83X \x83t\x83@\x83~\x83\x8a\x82\xcd\x81"
     "A\x82\xb1\x82\xcc\x83\x5c\x83P\x83"
     "b\x83g\x82\xc5\x82\xcd\x83T\x83|\x81["
     "\x83g\x82\xb5\x82\xc4\x82\xa2\x82\xdc\x82\xb9\x82\xf1\x81"
     "B"},  // 指定したアドレス ファミリは、このソケットではサポートしていません。
    {10048,
     "\x8ew\x92\xe8\x82\xb5\x82\xbd\x83"
     "A\x83h\x83\x8c\x83X\x82\xcd\x8eg\x97p\x92\x86\x82\xc5\x82\xb7\x81"
     "B"},  // 指定したアドレスは使用中です。
    {10049,
     "\x8ew\x92\xe8\x82\xb5\x82\xbd\x83"
     "A\x83h\x83\x8c\x83X\x82\xcd\x81"
     "A\x83\x8d\x81[\x83J\x83\x8b "
     "\x83}"
     "\x83V\x83\x93\x82\xa9\x82\xe7\x82\xcd\x97\x98\x97p\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1"
     "\x81"
     "B"},  // 指定したアドレスは、ローカル マシンからは利用できません。
    {10050,
     "Windows \x83\x5c\x83P\x83"
     "b\x83g\x82\xcc\x83"
     "C\x83\x93\x83v\x83\x8a\x83\x81\x83\x93\x83g\x82\xaa\x81"
     "A\x83l\x83"
     "b\x83g\x83\x8f\x81[\x83N \x83T\x83u\x83V\x83X\x83"
     "e\x83\x80\x82\xcc\x88\xd9\x8f\xed\x82\xf0\x8c\x9f\x8fo\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81"
     "B"},  // Windows ソケットのインプリメントが、ネットワーク サブシステムの異常を検出しました。
    {10051,
     "\x8c\xbb\x8e\x9e\x93_\x82\xc5\x81"
     "A\x83z\x83X\x83g\x82\xa9\x82\xe7\x83l\x83"
     "b\x83g\x83\x8f\x81[\x83N\x82\xc9\x93\x9e\x92"
     "B\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x81"
     "B"},  // 現時点で、ホストからネットワークに到達できません。
    {10055,
     "\x97\x98\x97p\x82\xc5\x82\xab\x82\xe9\x83o\x83"
     "b\x83t\x83@\x97\xcc\x88\xe6\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1\x81"
     "B\x83\x5c\x83P\x83"
     "b\x83g\x82\xcd\x90\xda\x91\xb1\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x81"
     "B"},  // 利用できるバッファ領域がありません。ソケットは接続できません。
    {10056,
     "\x83\x5c\x83P\x83"
     "b\x83g\x82\xcd\x8a\xf9\x82\xc9\x90\xda\x91\xb1\x82\xb3\x82\xea\x82\xc4\x82\xa2\x82\xdc\x82"
     "\xb7\x81"
     "B"},  // ソケットは既に接続されています。
    {10060,
     "\x90\xda\x91\xb1\x82\xf0\x8e\x8e\x82\xdd\x82\xdc\x82\xb5\x82\xbd\x82\xaa\x81"
     "A\x83^\x83"
     "C\x83\x80\x83"
     "A\x83"
     "E\x83g\x82\xc5\x90\xda\x91\xb1\x82\xf0\x8am\x97\xa7\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1"
     "\x82\xc5\x82\xb5\x82\xbd\x81"
     "B"},  // 接続を試みましたが、タイムアウトで接続を確立できませんでした。
    {10061,
     "\x90\xda\x91\xb1\x82\xf0\x8e\x8e\x82\xdd\x82\xdc\x82\xb5\x82\xbd\x82\xaa\x81"
     "A\x83\x8a\x83W\x83"
     "F\x83N\x83g\x82\xb3\x82\xea\x82\xdc\x82\xb5\x82\xbd\x81"
     "B"},  // 接続を試みましたが、リジェクトされました。
    {10093,
     "\x82\xb1\x82\xcc API \x82\xf0\x8eg\x82\xa4\x91O\x82\xc9 AfxSocketInit "
     "\x82\xcc\x8c\xc4\x82\xd1\x8fo\x82\xb5\x82\xaa\x90\xb3\x8f\xed\x8fI\x97\xb9\x82\xb5\x82\xc4"
     "\x82\xa2\x82\xe9\x82\xb1\x82\xc6\x82\xaa\x95K\x97v\x82\xc5\x82\xb7\x81"
     "B"},  // この API を使う前に AfxSocketInit の呼び出しが正常終了していることが必要です。
};

std::string g_strErrorText;
std::atomic<unsigned short> g_nRedirectedPort{0};

void StripLineEnd(std::string& line) {
    for (int i = 0; i < 2 && !line.empty() && line.back() == '\r'; ++i) line.pop_back();
}

}  // namespace

namespace nntp_testing {
void RedirectNntpPort(unsigned short port) { g_nRedirectedPort = port; }
}  // namespace nntp_testing

CNntpClient::CNntpClient() : m_buffer(kLineBufferSize) {}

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
    return ConnectWithRetry([&] { return m_socket.Connect(host, port); },
                            [&] { return m_nError = m_socket.LastError(); });
}

bool CNntpClient::StartTls(const std::string& host, std::string& error) {
    // Bytes that came before the handshake are not part of the encrypted conversation.
    m_begin = m_end = 0;
    if (m_socket.StartTls(host, error)) return true;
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
            if (terminator && zero == std::string::npos)
                m_state = LineState::Drained;
            else if (zero != std::string::npos)
                m_state = LineState::Draining;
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

std::string ErrorTextFor(int code) {
    for (const ErrorEntry& entry : kErrorTexts) {
        if (entry.nCode == code) return entry.pszText;
    }
    return {};
}

const std::string& CNntpClient::ErrorText() {
    g_strErrorText = ErrorTextFor(m_nError);
    return g_strErrorText;
}

void CNntpClient::Cleanup() {
    m_bStarted = false;
    m_socket.Close();
}

bool CNntpClient::List() {
    m_lstGroups.clear();
    std::string line;
    if (Command("LIST\r\n", line) == 0) return false;
    if (nntp::ReplyCode(line) != nntp::kListFollows) {
        while (ReceiveLine(line) == 1) {}
        return false;
    }
    GroupListEntry entry;
    while (ReceiveLine(line) == 1) {
        const bool whole = m_bAtLineStart && !m_bMidLine;
        if (whole && m_lstGroups.size() < kMaxGroups && ParseListLine(line, entry))
            m_lstGroups.push_back(std::move(entry));
    }
    return true;
}

const GroupListEntry& CNntpClient::GetGroup(int index) const {
    static const GroupListEntry empty;
    if (index < 0 || index >= GetGroupCount()) return empty;
    return m_lstGroups[static_cast<std::size_t>(index)];
}

const std::string& CNntpClient::GetGroupName(int index) const { return GetGroup(index).strName; }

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
