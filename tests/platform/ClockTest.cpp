/*
 * Checks platform::LocalTime with TZ set to JST-9, expecting an hour nine ahead of UTC and an
 * offset of 32400 seconds. Also checks that two quick GetTickCount readings differ by under a
 * second.
 */
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(Clock, LocalTimeFollowsTheTimeZone) {
    const char* old = ::getenv("TZ");
    // Copied at once, since the pointer getenv returned may change when TZ is set.
    std::string saved = old ? old : "";
    ::setenv("TZ", "JST-9", 1);
    ::tzset();
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    std::tm local = platform::LocalTime();
    if (old)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
    int expected = (utc.tm_hour + 9) % 24;
    // The second may turn between the two readings.
    EXPECT_TRUE(local.tm_hour == expected || local.tm_hour == (expected + 1) % 24) << local.tm_hour;
    EXPECT_EQ(local.tm_gmtoff, 9 * 3600);
}

TEST(Clock, TickCountDoesNotRunBackwards) {
    std::uint32_t first = platform::GetTickCount();
    std::uint32_t second = platform::GetTickCount();
    EXPECT_LT(static_cast<std::uint32_t>(second - first),
              1000u);  // unsigned: wraps like the original
}

}  // namespace
