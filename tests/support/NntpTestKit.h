#pragma once
// Small helpers shared by the tests that talk NNTP.
#include <string>

#include "kestro/nntp/HeaderUpdate.h"
#include "kestro/nntp/NntpClient.h"
#include "kestro/nntp/NntpCommands.h"
#include "tests/support/Iconv.h"
#include "textcodec/CTextConverter.h"

namespace test_support {

// While it lives, the actions' connections to port 119 go to port instead (a scripted server's).
class ScopedPortRedirect {
public:
    explicit ScopedPortRedirect(unsigned short port) { nntp_testing::RedirectNntpPort(port); }
    ~ScopedPortRedirect() { nntp_testing::RedirectNntpPort(0); }
    ScopedPortRedirect(const ScopedPortRedirect&) = delete;
    ScopedPortRedirect& operator=(const ScopedPortRedirect&) = delete;
};

// A scripted server's HEAD reply for article n: Subject "subject n", Message-ID <hn@example.jp>.
inline std::string HeadReply(long n) {
    const std::string id = "<h" + std::to_string(n) + "@example.jp>";
    return "221 " + std::to_string(n) + " " + id + " head\r\nSubject: subject " +
           std::to_string(n) + "\r\nMessage-ID: " + id + "\r\n.\r\n";
}

// A header update's view that shows nothing and never stops the update.
class QuietView : public nntp::IHeaderUpdateView {
public:
    void SetStatusText(const std::string&) override {}
    void SetProgressRange(int, int) override {}
    void SetProgressPos(int) override { ++positions; }
    bool PumpMessages() override { return true; }
    int positions = 0;
};

// UTF-8 text as one ISO-2022-JP encoded word ("=?ISO-2022-JP?B?...?=").
inline std::string JisWord(const std::string& utf8) {
    return std::string("=?ISO-2022-JP?B?") + CTextConverter::Base64Encode(Jis(utf8)) + "?=";
}

// One HEAD exchange: "HEAD number" sent, then its reply read as the header update reads it.
inline bool Head(CNntpClient& client, long number, const nntp::LineSink& onHeaderLine) {
    client.Send("HEAD " + std::to_string(number) + "\r\n");
    return nntp::ReadHeadReply(client, number, onHeaderLine);
}

}  // namespace test_support
