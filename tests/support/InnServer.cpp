/*
 * Blocking NNTP client and helpers that read and fill groups on the local news server. LineClient
 * keeps the bytes it receives in m_pending and hands them out one line at a time, so a status line
 * and the body lines after it come out of the same buffer in order. Command pairs one send with
 * one status read, and ReadBody goes on reading from where that stopped. Each free function opens
 * its own connection, sends QUIT at the end, and reports a missing server as 0, false or -1.
 * EnsureArticles and FilledGroupLast build on InnGroupRange and FillGroup, reading the range again
 * after filling.
 */
#include "tests/support/InnServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>

namespace test_support {

LineClient::~LineClient() { Close(); }

void LineClient::Close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    // Dropping m_pending keeps a reopened client from reading lines left over from its earlier
    // connection.
    m_pending.clear();
}

bool LineClient::Open(const std::string& host, unsigned short port) {
    // Calling Open on a client that is already open closes the old socket first.
    Close();
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1 ||
        ::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        // A bad address text or a refused connection leaves the client closed, with m_fd at -1.
        Close();
        return false;
    }
    int one = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Nothing here may wait without end on a silent server.
    timeval tv{20, 0};
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string greeting;
    // The greeting is consumed here, so the first Command reads its own status and not the
    // greeting.
    return ReadLine(greeting) && (greeting.starts_with("200") || greeting.starts_with("201"));
}

bool LineClient::SendRaw(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a closed peer into a failed send instead of SIGPIPE. A return of 0
        // bytes also counts as failure.
        ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

bool LineClient::SendLine(const std::string& line) { return SendRaw(line + "\r\n"); }

bool LineClient::Fill() {
    char buffer[65536];
    for (;;) {
        int one = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
        // The 20-second SO_RCVTIMEO from Open ends up here as n < 0 with an errno other than
        // EINTR, so ReadLine gives up after that much silence.
        ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            m_pending.append(buffer, static_cast<std::size_t>(n));
            return true;
        }
        if (n < 0 && errno == EINTR) continue;
        return false;
    }
}

bool LineClient::ReadLine(std::string& line) {
    if (m_fd < 0) return false;
    for (;;) {
        std::size_t lf = m_pending.find('\n');
        if (lf != std::string::npos) {
            line.assign(m_pending, 0, lf);
            // Both "\n" and "\r\n" line ends are accepted. Only one trailing CR is removed.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            m_pending.erase(0, lf + 1);
            return true;
        }
        if (!Fill()) return false;
    }
}

std::string LineClient::Command(const std::string& line) {
    std::string status;
    // An empty result means the send or the read failed. Callers test it with starts_with, which
    // is false for an empty string.
    if (!SendLine(line) || !ReadLine(status)) return {};
    return status;
}

bool LineClient::ReadBody(std::vector<std::string>& lines) {
    std::string line;
    while (ReadLine(line)) {
        if (line == ".") return true;
        // Dot-unstuffing turns "..x" into ".x". The terminator "." on its own is matched before
        // this step.
        if (line.starts_with("..")) line.erase(0, 1);
        lines.push_back(line);
    }
    // The connection ended before "."; any lines already read stay in lines.
    return false;
}

std::string LineClient::Post(const std::vector<std::string>& headers,
                             const std::vector<std::string>& body) {
    std::string status = Command("POST");
    // Any status other than 340, the empty one included, is returned as is, and no article is
    // sent.
    if (!status.starts_with("340")) return status;
    std::string article;
    for (const std::string& h : headers) article += h + "\r\n";
    article += "\r\n";
    // Body lines that start with a dot are dot-stuffed, so ".sig" goes out as "..sig" and the
    // server never takes it for the end.
    for (const std::string& b : body) article += (b.starts_with(".") ? "." : "") + b + "\r\n";
    article += ".\r\n";
    if (!SendRaw(article) || !ReadLine(status)) return {};
    return status;
}

bool InnIsUp() {
    LineClient client;
    if (!client.Open()) return false;
    client.SendLine("QUIT");
    return true;
}

int FillGroup(const std::string& group, int count) {
    LineClient client;
    if (!client.Open()) return 0;
    int accepted = 0;
    for (int k = 1; k <= count; ++k) {
        const std::string n = std::to_string(k);
        std::string status = client.Post({"From: Filler <filler@example.com>",
                                          "Newsgroups: " + group, "Subject: Fill article " + n},
                                         {"Fill article " + n + "."});
        // A rejected article does not stop the loop. Only an empty status, meaning a dead
        // connection, does.
        if (status.starts_with("240"))
            ++accepted;
        else if (status.empty())
            break;
    }
    client.SendLine("QUIT");
    return accepted;
}

long EnsureArticles(const std::string& group, long count) {
    long first = 0, last = 0;
    if (!InnGroupRange(group, first, last)) return 0;
    // Example: first 5 and last 14 give 10 held. An empty group with last < first counts as 0.
    const long held = last >= first ? last - first + 1 : 0;
    // Only the shortfall is posted: with 10 held and count 25, FillGroup posts 15. Its result is
    // ignored, and the range is read again instead.
    if (held < count) FillGroup(group, static_cast<int>(count - held));
    if (!InnGroupRange(group, first, last)) return 0;
    return last >= first ? last - first + 1 : 0;
}

long FilledGroupLast(const std::string& group, long count) {
    // Ending with fewer than count after filling gives 0, the same as a missing server.
    if (EnsureArticles(group, count) < count) return 0;
    long first = 0, last = 0;
    return InnGroupRange(group, first, last) ? last : 0;
}

bool InnGroupRange(const std::string& group, long& first, long& last) {
    LineClient client;
    if (!client.Open()) return false;
    std::string status = client.Command("GROUP " + group);
    client.SendLine("QUIT");
    long count = 0;
    // "211 count first last ..." gives true. A 411 or an empty status fails at the literal 211 and
    // leaves first and last untouched.
    return std::sscanf(status.c_str(), "211 %ld %ld %ld", &count, &first, &last) == 3;
}

long CommandsOneByOne(const std::string& group, const std::string& verb, const std::string& okCode,
                      long first, long last) {
    LineClient client;
    // -1 keeps a missing server or group apart from a run that read 0 lines.
    if (!client.Open() || !client.Command("GROUP " + group).starts_with("211")) return -1;
    long lines = 0;
    std::vector<std::string> body;
    for (long n = first; n <= last; ++n) {
        body.clear();
        // ReadBody runs only after okCode, so a single-line refusal is never taken for a body, and
        // its number adds no lines.
        if (client.Command(verb + " " + std::to_string(n)).starts_with(okCode) &&
            client.ReadBody(body))
            lines += static_cast<long>(body.size());
    }
    client.SendLine("QUIT");
    return lines;
}

}  // namespace test_support
