#pragma once
// Small helpers shared by the tests that talk NNTP.
#include <iconv.h>

#include <string>

#include "kestro/nntp/NntpClient.h"
#include "kestro/nntp/NntpCommands.h"

namespace test_support {

// While it lives, the actions' connections to port 119 go to port instead (a scripted server's).
class ScopedPortRedirect {
public:
    explicit ScopedPortRedirect(unsigned short port) { nntp_testing::RedirectNntpPort(port); }
    ~ScopedPortRedirect() { nntp_testing::RedirectNntpPort(0); }
    ScopedPortRedirect(const ScopedPortRedirect&) = delete;
    ScopedPortRedirect& operator=(const ScopedPortRedirect&) = delete;
};

// One HEAD exchange: "HEAD number" sent, then its reply read as the header update reads it.
inline bool Head(CNntpClient& client, long number, const LineSink& onHeaderLine)
{
    client.Send("HEAD " + std::to_string(number) + "\r\n");
    return ReadHeadReply(client, onHeaderLine);
}

// UTF-8 text as Shift-JIS bytes, through iconv: the independent oracle for expected texts.
inline std::string Sjis(const std::string& utf8)
{
    iconv_t cd = iconv_open("CP932", "UTF-8");
    std::string in = utf8, out(utf8.size() * 2 + 8, '\0');
    char* pin = in.data();
    char* pout = out.data();
    std::size_t inLeft = in.size(), outLeft = out.size();
    iconv(cd, &pin, &inLeft, &pout, &outLeft);
    iconv_close(cd);
    out.resize(out.size() - outLeft);
    return out;
}

}  // namespace test_support
