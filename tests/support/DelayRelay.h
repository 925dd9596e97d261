#pragma once
// A slow link for tests and benchmarks: listens on 127.0.0.1 and forwards every connection to a
// server (the local INN by default), holding each chunk of bytes for a fixed delay in each
// direction, as a link with that one-way latency would. Bytes keep flowing while earlier ones
// wait; each direction holds at most 4 MB before it stops reading from its sender. With a
// bandwidth, each direction is also a wire of that many bits per second: a segment leaves when
// the ones before it have gone through, so a large reply takes its size over the rate longer.
//
//   DelayRelay relay(25ms);                               // a 50 ms round trip to INN
//   DelayRelay relay(25ms, 10'000'000);                   // the same at 10 Mbit/s each way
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
    // bitsPerSecond 0: no limit.
    DelayRelay(std::chrono::milliseconds delay, long long bitsPerSecond,
               std::string host = "127.0.0.1", unsigned short port = 119);
    ~DelayRelay();
    DelayRelay(const DelayRelay&) = delete;
    DelayRelay& operator=(const DelayRelay&) = delete;

    unsigned short Port() const { return m_port; }

private:
    void Run();

    std::chrono::milliseconds m_delay;
    long long m_bitsPerSecond = 0;
    std::string m_host;
    unsigned short m_target;
    int m_listen = -1;
    unsigned short m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace test_support
