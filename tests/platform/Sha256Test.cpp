/*
 * Checks Sha256 against known digests for an empty input, a short input, a 56-byte input and a
 * million-byte input that spans many blocks.
 */
#include "platform/Sha256.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

std::string Hex(const std::array<std::uint8_t, 32>& digest) {
    std::string out;
    // Two hex digits plus the terminating NUL that snprintf writes.
    char buf[3];
    for (auto b : digest) {
        std::snprintf(buf, sizeof buf, "%02x", b);
        out += buf;
    }
    return out;
}

TEST(Sha256, KnownDigests) {
    const struct {
        std::string in;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    // On failure the input's size is printed rather than the input, since one input is a million
    // bytes long.
    for (const auto& c : cases) EXPECT_EQ(Hex(platform::Sha256(c.in)), c.digest) << c.in.size();
}

}  // namespace
