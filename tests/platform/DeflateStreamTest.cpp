// The DEFLATE layer of a compressed connection: what it compresses inflates back whole however the
// bytes are cut on the way; it tells a stream that stopped between blocks from one cut inside a
// block, and a stream that is no DEFLATE, or goes on after its last block, is broken.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "platform/net/DeflateStream.h"

namespace {

using platform::DeflateStream;

// Everything held inflated, in pieces of at most size bytes.
std::string InflateAll(DeflateStream& in, std::size_t size = 1000) {
    std::string out;
    std::string piece(size, '\0');
    while (std::size_t n = in.Inflate(piece.data(), piece.size())) out.append(piece.data(), n);
    return out;
}

TEST(DeflateStream, WhatOneSideCompressesTheOtherInflatesInAnyPieces) {
    std::string text;
    for (int i = 0; i < 20000; ++i)
        text += "221 " + std::to_string(i) + " <id@example.jp> head\r\n";
    DeflateStream out, in;
    ASSERT_TRUE(out.Ready());
    std::string wire;
    ASSERT_TRUE(out.Compress(text.data(), text.size() / 2, wire));
    ASSERT_TRUE(out.Compress(text.data() + text.size() / 2, text.size() - text.size() / 2, wire));
    EXPECT_LT(wire.size(), text.size() / 10);
    std::string back;
    for (std::size_t at = 0; at < wire.size(); at += 7) {
        in.Give(wire.data() + at, std::min<std::size_t>(7, wire.size() - at));
        back += InflateAll(in, 13);
    }
    EXPECT_EQ(back, text);
    EXPECT_FALSE(in.Broken());
    EXPECT_TRUE(in.AtBlockBoundary());  // each Compress ends flushed
    EXPECT_EQ(in.CompressedBytes(), wire.size());
    EXPECT_EQ(in.InflatedBytes(), text.size());
}

TEST(DeflateStream, AStreamCutInsideABlockIsNotAtABoundary) {
    DeflateStream out, in;
    std::string wire;
    const std::string text = "211 2 1 2 fj.test\r\n" + std::string(500, 'x') + "\r\n";
    ASSERT_TRUE(out.Compress(text.data(), text.size(), wire));
    EXPECT_TRUE(in.AtBlockBoundary());  // nothing came yet
    in.Give(wire.data(), wire.size() / 2);
    InflateAll(in);
    EXPECT_FALSE(in.Broken());
    EXPECT_FALSE(in.AtBlockBoundary());
    in.Give(wire.data() + wire.size() / 2, wire.size() - wire.size() / 2);
    InflateAll(in);
    EXPECT_TRUE(in.AtBlockBoundary());
}

TEST(DeflateStream, BytesThatAreNoDeflateOrFollowTheLastBlockBreakIt) {
    {
        DeflateStream in;
        in.Give("\xff\xff\xff\xff", 4);  // block type 3 does not exist
        EXPECT_EQ(InflateAll(in), "");
        EXPECT_TRUE(in.Broken());
    }
    {
        // A whole stream with its last block (zlib's compress with Z_FINISH), then one byte more.
        z_stream z{};
        ASSERT_EQ(deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
        std::string text = "205 bye\r\n", wire(256, '\0');
        z.next_in = reinterpret_cast<Bytef*>(text.data());
        z.avail_in = static_cast<uInt>(text.size());
        z.next_out = reinterpret_cast<Bytef*>(wire.data());
        z.avail_out = static_cast<uInt>(wire.size());
        ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
        wire.resize(wire.size() - z.avail_out);
        deflateEnd(&z);
        DeflateStream in;
        in.Give(wire.data(), wire.size());
        EXPECT_EQ(InflateAll(in), text);
        EXPECT_TRUE(in.AtBlockBoundary());
        in.Give("x", 1);
        EXPECT_EQ(InflateAll(in), "");
        EXPECT_TRUE(in.Broken());
    }
}

}  // namespace
