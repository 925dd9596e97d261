/*
 * A millisecond tick counter and the broken-down local time, taken from the standard clocks.
 */
#include "platform/Clock.h"

#include <chrono>

namespace platform {

std::uint32_t GetTickCount() {
    using namespace std::chrono;
    auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    // Truncating to 32 bits wraps about every 49.7 days.
    return static_cast<std::uint32_t>(ms);
}

std::tm LocalTime() {
    std::time_t now = std::time(nullptr);
    std::tm result{};
    localtime_r(&now, &result);
    return result;
}

}  // namespace platform
