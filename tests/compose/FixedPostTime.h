#pragma once
// A fixed moment of a post, and the local time of a moment in a given zone.
#include <cstdlib>
#include <ctime>
#include <string>

#include "kestro/compose/ArticleText.h"

namespace compose_testing {

// The local time of t in the zone tz.
inline std::tm LocalIn(const char* tz, std::time_t t) {
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    setenv("TZ", tz, 1);
    tzset();
    std::tm local{};
    localtime_r(&t, &local);
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    return local;
}

inline constexpr std::time_t kMoment = 1797595509;  // 2026-12-18 12:05:09 UTC, a Friday

inline compose::PostTime FixedTime() {
    compose::PostTime time;
    time.local = LocalIn("Asia/Tokyo", kMoment);  // 21:05:09 +0900
    time.nTick = 0x1a2b;
    return time;
}

}  // namespace compose_testing
