#pragma once
// SHA-256, for names that must stay distinct when they are shortened.
#include <array>
#include <cstdint>
#include <string_view>

namespace platform {

std::array<std::uint8_t, 32> Sha256(std::string_view data);

}  // namespace platform
