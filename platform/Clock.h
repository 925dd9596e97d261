#pragma once
#include <cstdint>
#include <ctime>

namespace platform {

// Milliseconds from an arbitrary fixed start; wraps as a 32-bit tick count does.
std::uint32_t GetTickCount();

// The local time now, broken down.
std::tm LocalTime();

}  // namespace platform
