// ReadLine of both converters on files with every kind of line end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "textcodec/CTextConverter.h"
#include "textcodec/ViewerConverter.h"

namespace {

using namespace std::string_literals;
using Lines = std::vector<std::optional<std::string>>;

std::filesystem::path WriteFile(const std::string& bytes) {
    // pid plus a per-process serial gives each file its own name, even across test processes.
    // Binary mode writes CR and LF bytes unchanged.
    static int serial = 0;
    auto path = std::filesystem::path(testing::TempDir()) /
                ("readline-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// Every ReadLine result up to the null that comes at the end of the file.
template <class Converter>
Lines ReadAll(const std::string& bytes, std::size_t limit = 100000) {
    const auto path = WriteFile(bytes);
    CFile file(path);
    EXPECT_TRUE(file.IsOpen());
    Lines lines;
    // A null result is kept as kEnd. A zero byte also gives null mid-file, so reading stops only
    // when PeekByte also shows the end. The limit bounds the loop if neither happens.
    for (std::size_t k = 0; k < limit; ++k) {
        const char* line = Converter::ReadLine(file);
        lines.push_back(line ? std::optional<std::string>(line) : std::nullopt);
        if (!line && file.PeekByte() < 0) break;
    }
    std::filesystem::remove(path);
    return lines;
}

const auto kEnd = std::nullopt;

struct Case {
    const char* name;
    std::string file;
    Lines lines;
};

// CR, LF and CR LF each end one line, so CR CR LF gives an empty line. A zero byte throws away the
// line so far and returns null, and reading goes on. A lead byte takes the next byte with it, even
// LF.
TEST(ReadLine, Table) {
    const Case cases[] = {
        {"CR LF with an empty line", "a\r\n\r\nb", {"a", "", "b", kEnd}},
        {"LF only keeps every byte", "abc\ndef\n\nx\n", {"abc", "def", "", "x", kEnd}},
        {"mixed line ends", "a\r\nb\nc\r\nd", {"a", "b", "c", "d", kEnd}},
        {"lone CR ends a line and keeps the next byte", "a\rb\r\n", {"a", "b", kEnd}},
        {"CR CR LF is a line and an empty line", "a\r\r\nb", {"a", "", "b", kEnd}},
        {"last line without a line end", "one\r\ntwo", {"one", "two", kEnd}},
        {"empty file", "", {kEnd}},
        {"single line end", "\r\n", {"", kEnd}},
        {"zero byte drops the line read so far", "ab\0cd\r\nef"s, {kEnd, "cd", "ef", kEnd}},
        {"double-byte text", "\x8a\xbf\x8e\x9a\r\n\xb1\n", {"\x8a\xbf\x8e\x9a", "\xb1", kEnd}},
        {"a lead byte takes the next byte with it",
         "\x8a\n"
         "b\nc\n",
         {"\x8a\n"
          "b",
          "c", kEnd}},
        {"lead byte last in the file", "a\x8a", {"a\x8a", kEnd}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReadAll<CTextConverter>(c.file), c.lines) << c.name;
        EXPECT_EQ(ReadAll<viewer::CTextConverter>(c.file), c.lines) << c.name;
    }
}

template <class Converter>
void CheckLongLines() {
    // One byte of the buffer is left for the terminating zero of the returned C string.
    const std::size_t cap = Converter::kLineBufferSize - 1;
    const std::string full(cap, 'x');
    const std::string kanji = "\x8a\xbf";
    // Longer lines come back in cap-sized pieces. A line of exactly cap bytes followed by a line
    // end gives no extra empty piece. A pair that would cross the cap moves whole to the next
    // piece: cap - 1 x's plus a pair is cap + 1 bytes, so the pair comes back alone.
    const Case cases[] = {
        {"exactly full, then CR LF", full + "\r\ny", {full, "y", kEnd}},
        {"exactly full, then LF", full + "\ny\n", {full, "y", kEnd}},
        {"one byte over", full + "z\r\n", {full, "z", kEnd}},
        {"many pieces",
         std::string(cap * 3 + 5, 'q') + "\r\n",
         {std::string(cap, 'q'), std::string(cap, 'q'), std::string(cap, 'q'), "qqqqq", kEnd}},
        {"a pair is never cut",
         std::string(cap - 1, 'x') + kanji + "\r\n",
         {std::string(cap - 1, 'x'), kanji, kEnd}},
        {"a pair that fits exactly",
         std::string(cap - 2, 'x') + kanji + "\r\n",
         {std::string(cap - 2, 'x') + kanji, kEnd}},
    };
    for (const Case& c : cases) EXPECT_EQ(ReadAll<Converter>(c.file), c.lines) << c.name;
}

TEST(ReadLine, LongLinesComeInBufferSizedPieces) {
    CheckLongLines<CTextConverter>();
    CheckLongLines<viewer::CTextConverter>();
}

TEST(ReadLine, LargeFileAcrossManyBufferRefills) {
    std::string bytes;
    Lines expected;
    // Lengths 0..96, every third line ending in a pair, LF and CR LF alternating. The file is
    // large enough for many refills of the file buffer.
    for (int k = 0; k < 40000; ++k) {
        std::string line = std::string(static_cast<std::size_t>(k % 97), 'a' + k % 26);
        if (k % 3 == 0) line += "\x8a\xbf";
        bytes += line + (k % 2 ? "\r\n" : "\n");
        expected.push_back(line);
    }
    expected.push_back(kEnd);
    EXPECT_EQ(ReadAll<CTextConverter>(bytes), expected);
}

// ReadLine's rules a byte at a time: what ReadAll gives for the same bytes.
Lines ModelReadAll(const std::string& bytes) {
    // Mirrors ReadLine's rules. At the end of input, null is given only if nothing was read. A
    // zero byte is consumed and gives null, dropping the line. A piece stops at cap, or before a
    // lead byte whose pair would not fit. A lead byte takes whatever byte follows.
    const std::size_t cap = CTextConverter::kLineBufferSize - 1;
    const std::size_t n = bytes.size();
    std::size_t pos = 0;
    const auto peek = [&] {
        return pos < n ? static_cast<int>(static_cast<unsigned char>(bytes[pos])) : -1;
    };
    Lines lines;
    for (;;) {
        std::string line;
        bool null = false;
        for (;;) {
            const int c = peek();
            if (c < 0) {
                null = line.empty();
                break;
            }
            if (c == 0) {
                ++pos;
                null = true;
                break;
            }
            if (c == '\r' || c == '\n') {
                ++pos;
                if (c == '\r' && peek() == '\n') ++pos;
                break;
            }
            const bool lead = CTextConverter::IsLeadByte(static_cast<unsigned char>(c));
            if (line.size() == cap || (lead && line.size() + 2 > cap)) break;
            ++pos;
            line += static_cast<char>(c);
            if (lead && peek() >= 0) line += bytes[pos++];
        }
        // c_str() cuts the line at a zero taken as a trail byte, as the C string ReadLine returns
        // would.
        lines.push_back(null ? std::nullopt : std::optional<std::string>(line.c_str()));
        if (null && pos >= n) return lines;
    }
}

TEST(ReadLine, FollowsTheByteAtATimeRulesOnNoise) {
    // Line ends, zero bytes and lead bytes among plain text, in lines short and long (past the
    // line buffer) and files past the file's read-ahead buffer.
    const std::string steering = "\r\n\0\x81\x8a\x9f\xe0\xfc\x40\xa1"s;
    // The fixed seed makes every round repeat. Every sixth round is 200000 bytes, past the file's
    // read-ahead. Every third round has plain runs of up to 6000 bytes, past the line buffer.
    std::mt19937 rng(16);
    for (int round = 0; round < 60; ++round) {
        std::string bytes;
        const std::size_t size = round % 6 == 0 ? 200000 : rng() % 9000;
        const unsigned plainRun = round % 3 == 0 ? 6000 : 40;
        while (bytes.size() < size) {
            bytes.append(rng() % plainRun, 'a' + static_cast<char>(rng() % 26));
            bytes += steering[rng() % steering.size()];
        }
        EXPECT_EQ(ReadAll<CTextConverter>(bytes, 1000000), ModelReadAll(bytes))
            << "round " << round;
    }
}

template <class Converter>
Lines ReadAllWhole(const std::string& bytes) {
    // ReadWholeLine fills a string of any length and returns false at the end. kEnd is added so
    // that results compare like ReadAll's.
    const auto path = WriteFile(bytes);
    CFile file(path);
    Lines lines;
    std::string line;
    while (Converter::ReadWholeLine(file, line)) lines.push_back(line);
    lines.push_back(kEnd);
    std::filesystem::remove(path);
    return lines;
}

// Lines come whole at any length, and a lone CR ends a line. Zero bytes are dropped anywhere:
// after a lead byte, the zero is skipped and "b" follows the lead. A lead byte takes an LF with
// it. A file of only zero bytes gives no lines.
TEST(ReadWholeLine, Table) {
    const std::string longLine(100000, 'x');
    const std::string longJis = "\x1b$B" + std::string(5000, '4') + "\x1b(B";
    const Case cases[] = {
        {"CR LF, LF, CR", "a\r\nb\nc\rd", {"a", "b", "c", "d", kEnd}},
        {"empty lines", "\r\n\n\r", {"", "", "", kEnd}},
        {"long lines come whole", longLine + "\r\n" + longJis + "\n", {longLine, longJis, kEnd}},
        {"zero bytes are dropped", "ab\0cd\r\n\0\0ef"s, {"abcd", "ef", kEnd}},
        {"a zero byte after a lead byte is dropped",
         "\x8a\0b\r\n"s,
         {"\x8a"
          "b",
          kEnd}},
        {"a lead byte takes the next byte with it",
         "\x8a\n"
         "b\nc\n",
         {"\x8a\n"
          "b",
          "c", kEnd}},
        {"only zero bytes", "\0\0"s, {kEnd}},
        {"empty file", "", {kEnd}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReadAllWhole<CTextConverter>(c.file), c.lines) << c.name;
        EXPECT_EQ(ReadAllWhole<viewer::CTextConverter>(c.file), c.lines) << c.name;
    }
}

// Both calls return the same pointer. Reading from b overwrote a's line, though each file keeps
// its own position. A caller must copy a line before the next ReadLine call on any file.
TEST(ReadLine, TheLineBufferIsSharedAndReusedByEveryCall) {
    const auto path = WriteFile("first\r\nsecond\r\n");
    CFile a(path), b(path);
    const char* one = CTextConverter::ReadLine(a);
    const char* two = CTextConverter::ReadLine(b);
    EXPECT_EQ(one, two);
    EXPECT_STREQ(two, "first");
    EXPECT_STREQ(CTextConverter::ReadLine(a), "second");
    std::filesystem::remove(path);
}

// The rules of ReadWholeLine, byte by byte over a text in memory: the model the reader, which
// takes runs from the file's buffer, must agree with wherever the buffer's edges fall.
Lines WholeLinesModel(const std::string& bytes) {
    // A zero is skipped even where a trail byte would be, and the lead then takes no trail. A last
    // line with no line end is kept only if it is non-empty.
    Lines lines;
    std::string line;
    for (std::size_t i = 0; i < bytes.size();) {
        const unsigned char c = static_cast<unsigned char>(bytes[i++]);
        if (c == 0) continue;
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i < bytes.size() && bytes[i] == '\n') ++i;
            lines.push_back(line);
            line.clear();
            continue;
        }
        line.push_back(static_cast<char>(c));
        if (CTextConverter::IsLeadByte(c) && i < bytes.size() && bytes[i] != 0)
            line.push_back(bytes[i++]);
    }
    if (!line.empty()) lines.push_back(line);
    lines.push_back(kEnd);
    return lines;
}

TEST(ReadWholeLine, AgreesWithTheRulesAcrossTheEdgesOfTheFileBuffer) {
    const std::string alphabet("ab\r\n\0\x8a\xb1"s);
    unsigned seed = 12345;
    for (int round = 0; round < 20; ++round) {
        std::string bytes;
        // Files of 64, 128 or 192 KB plus the round number. About 7 picks in 64 are special bytes,
        // and the rest are letters 'c'..'v', so lines often cross buffer edges.
        const std::size_t size = 64 * 1024 * (1 + round % 3) + round;
        while (bytes.size() < size) {
            seed = seed * 1103515245u + 12345u;
            // Mostly plain text, so that lines run across the buffer's edges.
            const unsigned pick = (seed >> 16) % 64;
            bytes += pick < alphabet.size() ? alphabet[pick] : static_cast<char>('c' + pick % 20);
        }
        // Each special byte right at an edge of the 64 KB buffer.
        bytes[64 * 1024 - 1] = alphabet[round % alphabet.size()];
        EXPECT_EQ(ReadAllWhole<CTextConverter>(bytes), WholeLinesModel(bytes)) << round;
    }
}

}  // namespace
