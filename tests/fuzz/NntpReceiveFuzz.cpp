// A server's bytes fed to CNntpClient through a socket pair, read by a script of calls: the
// reply reader, the line reader, and the commands built on them (LIST, GROUP, HEAD, ARTICLE),
// HEAD also as a reply among others sent ahead, where a 480 reads the replies behind it and
// logs in (the login here reads the server's answer to AUTHINFO and takes 281 as success).
//
// Input: byte 0 gives the number of calls (1-8), the next bytes the calls; the rest is what the
// server sends, where "\xFF\xFE" and a length byte L stand for L * 2048 bytes of "x" (lines
// longer than any buffer). The calls repeat until the server's bytes have all been read.
#include <poll.h>
#include <sys/socket.h>

#include <thread>

#include "kestro/nntp/NntpClient.h"
#include "kestro/nntp/NntpCommands.h"
#include "platform/net/WsaError.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

std::string ServerBytes(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\xFF' && i + 2 < text.size() && text[i + 1] == '\xFE') {
            out.append(static_cast<unsigned char>(text[i + 2]) * std::size_t{2048}, 'x');
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The server's end: sends the bytes, then ends its side, and throws away whatever the client
// sends until the client closes.
void Serve(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    bool open = true;
    while (open) {
        pollfd pfd{fd, static_cast<short>(POLLIN | (sent < bytes.size() ? POLLOUT : 0)), 0};
        if (::poll(&pfd, 1, 1000) < 0) break;
        if (pfd.revents & (POLLIN | POLLHUP | POLLERR)) {
            char sink[4096];
            if (::recv(fd, sink, sizeof sink, MSG_DONTWAIT) == 0) open = false;
        }
        if (sent < bytes.size() && (pfd.revents & POLLOUT)) {
            const ssize_t n =
                ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) sent += static_cast<std::size_t>(n);
            if (n < 0 && errno != EAGAIN) break;
            if (sent == bytes.size()) ::shutdown(fd, SHUT_WR);
        }
        if (bytes.empty() && sent == 0) ::shutdown(fd, SHUT_WR);
    }
    ::close(fd);
}

void CheckLine(int result, const std::string& line) {
    fuzz::Check(result == 0 || result == 1);
    if (result == 0) fuzz::Check(line.empty());
    fuzz::Check(line.size() < CNntpClient::kLineBufferSize);
    fuzz::Check(line.find('\n') == std::string::npos && line.find('\0') == std::string::npos);
}

// Runs one call; false once the connection has ended.
bool Call(CNntpClient& client, unsigned char op, bool& loggedIn) {
    std::string text;
    const auto sink = [](const std::string& line) { CheckLine(1, line); };
    switch (op % 6) {
    case 0: {
        const int n = client.ReceiveReply(text);
        fuzz::Check(n <= static_cast<int>(CNntpClient::kReplyBufferSize));
        fuzz::Check(text.size() <= CNntpClient::kReplyBufferSize);
        fuzz::Check(text.find('\0') == std::string::npos);
        return n > 0;
    }
    case 1: {
        int result;
        while ((result = client.ReceiveLine(text)) == 1) CheckLine(result, text);
        CheckLine(result, text);
        break;
    }
    case 2:
        client.List();
        for (int i = 0; i < client.GetGroupCount(); ++i)
            fuzz::Check(client.GetGroupName(i).find('\n') == std::string::npos);
        break;
    case 3:
        client.Send("HEAD " + std::to_string(op >> 3) + "\r\n");
        if (op & 0x40) {
            // A login is made at most once: asked again, it is refused without one.
            const bool loginPossible = client.LoginFailure().empty() && !loggedIn;
            const nntp::ReplyAhead reply =
                nntp::ReadPipelinedHeadReply(client, op >> 3, (op >> 3) & 3, sink);
            if (reply == nntp::ReplyAhead::AskAgain) {
                fuzz::Check(client.LoginFailure().empty() && !loggedIn);
                loggedIn = true;
            }
            if (loginPossible && !client.LoginFailure().empty())
                fuzz::Check(reply == nntp::ReplyAhead::Skipped);
        } else {
            nntp::ReadHeadReply(client, op >> 3, sink);
        }
        break;
    case 4:
        nntp::ReadArticle(client, std::to_string(op >> 3), sink);
        break;
    case 5: {
        long first = -1, last = -1;
        const bool selected = nntp::SelectGroup(client, "fj.test", first, last);
        fuzz::Check(first >= 0 && last >= 0);
        return selected;
    }
    }
    return client.ResponseComplete();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t calls = std::min<std::size_t>(data[0] % 8 + 1, size - 1);
    if (calls == 0) return 0;
    const std::string_view script = fuzz::AsText(data + 1, calls);
    const std::string bytes = ServerBytes(fuzz::AsText(data + 1 + calls, size - 1 - calls));

    int fds[2];
    fuzz::Check(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0);
    std::thread server(Serve, fds[1], std::cref(bytes));
    {
        CNntpClient client;
        client.SetIdleTimeout(std::chrono::seconds(5));
        client.Attach(fds[0]);
        client.SetLoginOnDemand({[](CNntpClient& c, std::string& message) {
                                     std::string status;
                                     c.Send("AUTHINFO USER fuzz\r\n");
                                     if (c.ReceiveLine(status) == 1) nntp::DrainResponse(c);
                                     message = status;
                                     return status.starts_with("281");
                                 },
                                 false, "login required"});
        // Each call takes at least one byte or finds the end, so the script ends.
        std::size_t rounds = 0;
        bool loggedIn = false;
        for (bool going = true; going; ++rounds) {
            fuzz::Check(rounds <= bytes.size() + 1);
            for (unsigned char op : script) {
                if (!(going = Call(client, static_cast<unsigned char>(op), loggedIn))) break;
            }
        }
        fuzz::Check(client.LastError() != platform::WSAETIMEDOUT);
        client.Cleanup();
    }
    server.join();
    return 0;
}
