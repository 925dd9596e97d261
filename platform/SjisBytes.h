#pragma once
// Byte-level facts about Shift-JIS (code page 932) text.

namespace platform {

// The first byte of a double-byte character; the byte after it belongs to the same character,
// whatever its value (it may be '\\', '[', a letter...).
constexpr bool IsSjisLeadByte(unsigned char c) {
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

}  // namespace platform
