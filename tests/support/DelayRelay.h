#pragma once
// A slow link for tests and benchmarks: listens on 127.0.0.1 and forwards every connection to a
// server (the local INN by default), holding each chunk of bytes for a fixed delay in each
// direction, as a link with that one-way latency would. Bytes keep flowing while earlier ones
// wait (only the latency is added, not a bandwidth limit); each direction holds at most 4 MB
// before it stops reading from its sender.
//
//   DelayRelay relay(25ms);                               // a 50 ms round trip to INN
//   nntp_testing::RedirectNntpPort(relay.Port());
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace test_support {

class DelayRelay {
public:
    explicit DelayRelay(std::chrono::milliseconds delay, std::string host = "127.0.0.1",
                        unsigned short port = 119);
    ~DelayRelay();
    DelayRelay(const DelayRelay&) = delete;
    DelayRelay& operator=(const DelayRelay&) = delete;

    unsigned short Port() const { return m_port; }

private:
    void Run();

    std::chrono::milliseconds m_delay;
    std::string m_host;
    unsigned short m_target;
    int m_listen = -1;
    unsigned short m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace test_support
