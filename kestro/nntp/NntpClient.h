#pragma once
// One news-server connection: a blocking, line-oriented transport (send a command line, receive
// one reply, or receive the lines of a response one by one) and the table of newsgroups that
// LIST fills. Text is Shift-JIS / 7-bit bytes in std::string.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "kestro/nntp/NntpErrorTexts.h"
#include "kestro/nntp/NntpReplies.h"
#include "platform/net/TcpSocket.h"

namespace nntp {

// One line of a LIST response, its four fields kept as text.
struct GroupListEntry {
    std::string strName;
    std::string strLast;
    std::string strFirst;
    std::string strPost;
};

}  // namespace nntp

// The connection keeps the global name it has always had (as CTextConverter does); everything
// else of the NNTP layer is in namespace nntp.

class CNntpClient {
public:
    static constexpr unsigned short kNntpPort = 119;
    static constexpr std::size_t kReplyBufferSize = 10240;
    static constexpr std::size_t kLineBufferSize = 131072;
    // The most one response may bring: a multi-line response (an article, a header, the group
    // list) or one reply line. A server that sends more is not answering an NNTP command; the
    // connection is dropped with WSAENOBUFS.
    static constexpr std::size_t kMaxResponseSize = 64u << 20;

    CNntpClient();
    ~CNntpClient();
    CNntpClient(const CNntpClient&) = delete;
    CNntpClient& operator=(const CNntpClient&) = delete;

    void SetHost(const std::string& host) { m_strHost = host; }
    const std::string& Host() const { return m_strHost; }

    // False when the host is empty or the socket could not be created.
    bool Startup();
    // Connects to host:port (the callers give kNntpPort). Retries while the local address is in
    // use, at most 100 attempts; an already connected socket counts as connected.
    bool Connect(const std::string& host, unsigned short port);
    // Turns the connection into TLS (see platform::TcpSocket::StartTls); error tells why not.
    bool StartTls(const std::string& host, std::string& error);
    bool IsTls() const { return m_socket.IsTls(); }
    // COMPRESS DEFLATE (RFC 8054), once the server answered it with 206: from now on what is sent
    // is compressed and what is received inflated, beneath every reader of the connection.
    // False when it could not start.
    bool StartCompression();
    bool IsCompressed() const { return m_socket.IsCompressed(); }
    // Of a compressed connection: the bytes that came over the network, and what they inflated to.
    std::uint64_t CompressedBytesReceived() const { return m_socket.CompressedBytesReceived(); }
    std::uint64_t InflatedBytesReceived() const { return m_socket.InflatedBytesReceived(); }
    // Tests and fuzzing: takes over a connected stream socket (one end of a socket pair) as the
    // connection that Startup and Connect would have made.
    void Attach(int fd);
    // Sends the text as it is (commands end in "\r\n"); bytes sent, or -1 on error.
    int Send(std::string_view text);
    // One reply: waits until a whole line arrived (or 10240 bytes, or the connection ended) and
    // gives all of it, line end included. Bytes received; 0 when the server closed; -1 on error,
    // out then keeps its previous value. Of a longer line the rest is read and dropped, so the
    // next reply starts after it.
    int ReceiveReply(std::string& out);
    // The lines of one response, one per call, without their line ends (at most two CRs are
    // removed); then 0 with out empty: the end-of-response marker, after which the next call
    // reads the next response. The first line of a response is its status line; when its code
    // announces a multi-line response (215, 220, 221, ...) the response runs up to its "." line,
    // however its bytes are cut on the way; that line ends the response and is not delivered,
    // and a line of the text that begins with ".." is delivered with one dot less (the dot the
    // server doubled), so a text line "." or ".foo" comes as it was written. A zero byte ends the delivered text of
    // its response (the rest is read and dropped); a connection that ends or fails ends the
    // response after the text already received. A line longer than the line buffer comes in
    // pieces, except the status line, whose rest is dropped. A response longer than
    // kMaxResponseSize ends there, incomplete, and the connection is dropped.
    int ReceiveLine(std::string& out);
    // With bDrop, ReceiveLine drops each zero byte by itself and delivers the rest of its line and
    // response (an article's text is kept whole); by default a zero byte ends the response's text.
    void DropZeroBytes(bool bDrop) { m_bDropZeros = bDrop; }
    // True when the last response that ReceiveLine ended was read to its end (its "." line, or
    // its one status line); false when the connection ended or failed first.
    bool ResponseComplete() const { return m_bComplete; }
    // True when the next receive need not wait: bytes are held already or ready on the socket.
    bool HasInput() const { return m_begin < m_end || m_socket.Readable(); }
    // What the connection does when the server answers a command with 480 (log in first): login
    // logs in over this client and tells whether the server took the login, else why not in
    // message. It runs at most once per connection, and not at all when the connection logged in
    // as it opened (bLoggedIn). strRequired is what LoginFailure tells when the server asks and
    // no login is made.
    struct LoginOnDemand {
        std::function<bool(CNntpClient& client, std::string& message)> login;
        bool bLoggedIn = false;
        std::string strRequired;
    };
    void SetLoginOnDemand(LoginOnDemand login) {
        m_login = std::move(login);
        m_bLoginTried = false;
        m_strLoginFailure.clear();
    }
    // Sends one command line and reads its status line as ReceiveLine does (the rest of the
    // response, and its end, follow through ReceiveLine). A 480 answer, when the login may still
    // be made, is read to its end, the login made, and the command sent once more: its answer is
    // then the one given. A 480 answer that stays (no login, a refused one, or the server asks
    // again after it) is given as it came, and LoginFailure tells why.
    int Command(std::string_view command, std::string& status);
    // A 480 answer to a command sent ahead of others: no login fits between replies already on
    // their way, so the connection is dropped (AbortConnection) and LoginFailure tells why.
    void LoginRequiredAhead();
    // A 480 answer to a command sent ahead of others, with repliesBehind more replies on their
    // way behind it. When the login may still be made (as for Command), the 480 answer and those
    // replies are read to their end and dropped, and the login made: true when the server took
    // it; the caller then sends again the command answered 480 and every one sent after it.
    // Otherwise false and LoginFailure tells why: a refused login (or one that could not be made)
    // leaves the connection in step, every reply read; when no login may be made, or a reply
    // behind stays incomplete, the connection is dropped as by LoginRequiredAhead.
    bool LoginAhead(long repliesBehind);
    // Why the server's request for a login went unmet; empty when it never asked or was met.
    const std::string& LoginFailure() const { return m_strLoginFailure; }

    // What the server answered to CAPABILITIES once the connection asked (OpenConnection does):
    // bListed when the answer was the list (101), with its lines.
    void SetCapabilities(bool bListed, std::vector<std::string> lines) {
        m_bCapabilitiesAsked = true;
        m_bCapabilitiesListed = bListed;
        m_capabilities = std::move(lines);
    }
    bool CapabilitiesAsked() const { return m_bCapabilitiesAsked; }
    bool CapabilitiesListed() const { return m_bCapabilitiesListed; }
    const std::vector<std::string>& Capabilities() const { return m_capabilities; }

    // Drops the connection when the server is out of step with the commands (a reply that
    // belongs to another command): every later call fails, the response being read ends
    // incomplete, and LastError() is error.
    void AbortConnection(int error);

    // Windows Sockets number of the last failure; 0 when none.
    int LastError() const;
    // The Japanese (Shift-JIS) text for LastError(), empty for numbers without one. The text is
    // kept in one process-wide string, overwritten by each call.
    const std::string& ErrorText();
    // Ends the connection's use of the sockets layer and closes the socket.
    void Cleanup();

    // LIST: fills the group table; false when the command could not be sent or the reply was
    // not 215 (the reply is then read to its end). Keeps every group the server lists, up to
    // kMaxGroups; a line longer than the line buffer names no group.
    bool List();
    static constexpr std::size_t kMaxGroups = 1000000;
    int GetGroupCount() const { return static_cast<int>(m_lstGroups.size()); }
    // Lines of the last LIST left out for being longer than the line buffer.
    long GetLongLineCount() const { return m_nLongListLines; }
    // Empty for an index outside the table.
    const std::string& GetGroupName(int index) const;
    const nntp::GroupListEntry& GetGroup(int index) const;

    // While a call waits, the hook runs; returning false abandons the connection (see TcpSocket).
    // Without a hook of its own the client uses platform::SetDefaultPumpHook's.
    void SetPumpHook(platform::PumpHook hook) { m_socket.SetPumpHook(std::move(hook)); }
    void Abandon() { m_socket.Abandon(); }
    bool Abandoned() const { return m_socket.Abandoned(); }
    // A wait that sees no byte for this long fails with 10060; zero waits without limit (60 s
    // by default).
    void SetIdleTimeout(std::chrono::milliseconds timeout) { m_socket.SetIdleTimeout(timeout); }

private:
    enum class LineState { Idle, StatusLine, Body, Draining, Drained };
    int ReceiveMore();
    bool TakeLine(std::string& out);
    int DropRestOfLine();
    bool Taken(std::size_t bytes);
    // The login on demand may still be made on this connection: one is given, and none was made
    // or tried yet.
    bool MayLogIn() const { return m_login.login && !m_login.bLoggedIn && !m_bLoginTried; }
    // Makes it (its one attempt); false with LoginFailure telling why.
    bool LogIn();

    bool m_bCapabilitiesAsked = false;
    bool m_bCapabilitiesListed = false;
    std::vector<std::string> m_capabilities;
    std::vector<nntp::GroupListEntry> m_lstGroups;
    long m_nLongListLines = 0;
    LoginOnDemand m_login;
    bool m_bLoginTried = false;
    std::string m_strLoginFailure;
    std::string m_strHost;
    platform::TcpSocket m_socket;
    bool m_bStarted = false;
    int m_nError = 0;

    // Received bytes not yet delivered: m_buffer[m_begin, m_end).
    std::vector<char> m_buffer;
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
    LineState m_state = LineState::Idle;
    bool m_bMultiLine = false;
    bool m_bEnded = false;             // the connection ended or failed during this response
    bool m_bDropped = false;           // AbortConnection: nothing more is sent or received
    std::size_t m_nResponseBytes = 0;  // taken of the response being read
    bool m_bComplete = false;          // the last ended response was read to its end
    bool m_bDropZeros = false;         // see DropZeroBytes
    bool m_bMidLine = false;           // the last piece taken ended inside a line
    bool m_bAtLineStart = false;       // the piece just taken begins a line
};

namespace nntp {

// Splits a line at its first blank: true with the text before and after it (the blank dropped);
// false and two empty strings when there is no blank.
bool SplitAtBlank(const std::string& line, std::string& before, std::string& after);

// Splits a LIST line at single blanks into name, last, first and posting flag (everything after
// the third blank). Clears the entry first; the name is stored even when empty, the other fields
// only when non-empty. False when the line has fewer than three blanks.
bool ParseListLine(const std::string& line, GroupListEntry& entry);

// Connection attempts with the retry rule of Connect, over any attempt: attempt() connects once,
// lastError() gives the Windows Sockets number of its failure. Exposed for the tests.
bool ConnectWithRetry(const std::function<bool()>& attempt, const std::function<int()>& lastError);

}  // namespace nntp

namespace nntp_testing {
// Tests only: connections asked for port 119 go to this port instead (0 restores 119).
void RedirectNntpPort(unsigned short port);
// Tests only: every client made from now on waits at most this long for a silent server (zero
// restores the usual limit).
void ShortenIdleTimeout(std::chrono::milliseconds timeout);
}  // namespace nntp_testing
