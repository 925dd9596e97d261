// The buffered file: writing, appending, reading back, and files that cannot be opened.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "textcodec/CFile.h"

namespace {

// The process id in the name keeps runs of the suite that share gtest's temporary folder from
// writing the same file.
std::filesystem::path TestPath(const char* name) {
    return std::filesystem::path(testing::TempDir()) / (std::to_string(::getpid()) + "-" + name);
}

// Reads the file through CFile in chunks of 1000 bytes until Read gives 0, so a file that cannot
// be opened reads as empty text.
std::string ReadWhole(const std::filesystem::path& path) {
    CFile file(path);
    std::string text;
    char chunk[1000];
    while (std::size_t got = file.Read(chunk, sizeof chunk)) text.append(chunk, got);
    return text;
}

TEST(CFile, WritesAppendsAndReadsBackLargeContents) {
    const auto path = TestPath("cfile");
    std::string expected;
    {
        CFile file(path, CFile::modeWrite);
        ASSERT_TRUE(file.IsOpen());
        // 20000 short writes, then one large one, build the expected text alongside, so any byte
        // lost at a buffer's edge shows in the comparison below.
        for (int k = 0; k < 20000; ++k) {
            const std::string line = "line " + std::to_string(k) + "\r\n";
            EXPECT_TRUE(file.Write(line));
            expected += line;
        }
        const std::string big(200000, 'z');  // larger than the buffer in one write
        EXPECT_TRUE(file.Write(big));
        expected += big;
        EXPECT_TRUE(file.Close());
    }
    {
        CFile file(path, CFile::modeAppend);
        EXPECT_TRUE(file.Write("tail"));
    }  // the destructor writes out what is buffered
    expected += "tail";
    EXPECT_EQ(ReadWhole(path), expected);

    CFile reader(path);
    EXPECT_EQ(reader.PeekByte(), 'l');
    EXPECT_EQ(reader.GetByte(), 'l');
    EXPECT_EQ(reader.GetByte(), 'i');
    // A file opened for reading refuses a write.
    EXPECT_FALSE(reader.Write("x"));

    // Opening an existing file with modeWrite cuts it to zero bytes, even with nothing written.
    CFile again(path, CFile::modeWrite);
    EXPECT_TRUE(again.Close());
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
    std::filesystem::remove(path);
}

TEST(CFile, MissingFileDoesNotOpenAndReadsNothing) {
    CFile file(TestPath("does-not-exist"));
    EXPECT_FALSE(file.IsOpen());
    // A file that is not open gives -1 from GetByte and PeekByte and 0 from Read.
    EXPECT_EQ(file.GetByte(), -1);
    EXPECT_EQ(file.PeekByte(), -1);
    char c;
    EXPECT_EQ(file.Read(&c, 1), 0u);
    EXPECT_FALSE(CFile().Open(TestPath("no-such-folder") / "x", CFile::modeWrite));
}

}  // namespace
