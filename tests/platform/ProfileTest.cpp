/*
 * Tests for the settings-file functions, run against real files in a fresh temporary folder for
 * each test. Raw bytes go in through WriteBytes and come out through ReadBytes, so line endings
 * and double-byte text are compared exactly as stored. The reads expect section and key names to
 * match whatever their ASCII case, the first match to win, and values to be trimmed. Numbers are
 * expected to be taken from leading digits, and a cut value must never split a double-byte
 * character. The writes expect CRLF text, untouched lines kept where they were, the file replaced
 * as a whole, and any input that would change the file's structure refused.
 */
#include "platform/Profile.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <regex>

using test_support::ReadBytes;
using test_support::TempFolder;
using test_support::WriteBytes;

using platform::GetPrivateProfileInt;
using platform::GetPrivateProfileString;
using platform::WritePrivateProfileString;

namespace {

// A settings file with the shapes met in practice and in hand-edited files.
const char* const kSample[] = {
    "; kestro settings",
    "orphan=before any section",
    "[NNTPREG10]",
    "Count=2",
    "Selected=1",
    "[SELECTION]",
    "0=news.example.com,fj.comp.lang.c",
    "  Spaced  =  value with blanks  ",
    "Name=first",
    "name=second",
    "no equals sign",
    ";commented=1",
    "[ServerList]",
    "0=news.example.com",
    "1=old.example.com",
    "[selection]",
    "1=duplicate section",
    "[ENVIRONMENT]",
    "NUM=42abc",
    "NEG=-5",
    "EMPTY=",
    "LETTERS=abc",
    "HUGE=99999999999",
    "\x83\x41=katakana a",
    "[ \x83\x5C\x83\x74\x83\x67 ]",
    "key=sjis section",
    "[\x83\x5D]",  // "ゾ": its second byte is ']'
    "key=zo",
};

// Puts the given ending after every line, the last one included, so the same sample can be stored
// as a CRLF file and as an LF file.
std::string Join(const char* eol) {
    std::string text;
    for (const char* line : kSample) text += std::string(line) + eol;
    return text;
}

// One lookup. An expected "<default>" means the default the test passes must come back, so the key
// counts as absent.
struct ReadCase {
    const char* section;
    const char* key;
    const char* expected;
};

// Besides case-blind matching, these cases expect blanks around both key and value to be dropped
// ("  Spaced  =  value with blanks  " gives "value with blanks"). Lines with no '=' and lines
// starting with ';' must not be keys. A key above every section must be out of reach even with an
// empty section name. An empty value must come back as "" and not as the default. Case folding
// must not touch the second byte of a double-byte name.
const ReadCase kReads[] = {
    {"NNTPREG10", "Count", "2"},
    {"nntpreg10", "COUNT", "2"},
    {"Selection", "0", "news.example.com,fj.comp.lang.c"},  // written as "SELECTION"
    {"SELECTION", "spaced", "value with blanks"},
    {"SELECTION", "NAME", "first"},   // first of two keys
    {"Selection", "1", "<default>"},  // the second section does not count
    {"SELECTION", "no equals sign", "<default>"},
    {"SELECTION", ";commented", "<default>"},
    {"SELECTION", "commented", "<default>"},
    {"ServerList", "1", "old.example.com"},
    {"", "orphan", "<default>"},
    {"ENVIRONMENT", "EMPTY", ""},
    {"ENVIRONMENT", "\x83\x41", "katakana a"},
    {"ENVIRONMENT", "\x83\x61", "<default>"},  // another character, not another case
    {"\x83\x5C\x83\x74\x83\x67", "KEY", "sjis section"},
    {"\x83\x5D", "key", "zo"},
    {"Absent", "0", "<default>"},
    {"ENVIRONMENT", "absent", "<default>"},
};

// The parameter is the line ending that the sample file is written with.
class ProfileRead : public testing::TestWithParam<const char*> {};

TEST_P(ProfileRead, FindsValuesWhateverTheLineEnds) {
    TempFolder dir;
    auto ini = dir / "kestro.ini";
    // Written as raw bytes, so the chosen ending reaches the reader unchanged.
    WriteBytes(ini, Join(GetParam()));
    for (const auto& c : kReads) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        // 1024 is larger than every sample value, so no case here is cut short.
        EXPECT_EQ(GetPrivateProfileString(c.section, c.key, "<default>", 1024, ini), c.expected);
    }
}

// Runs every read once on a CRLF file and once on a bare-LF file.
INSTANTIATE_TEST_SUITE_P(LineEnds, ProfileRead, testing::Values("\r\n", "\n"));

// "42abc" gives 42. "-5" and "abc" give 0 rather than the default, so a sign is not read. An
// overflow stops at INT_MAX. Only an empty value or a missing key gives the default 7.
// "Environment" is written in a different case from the file's header.
TEST(Profile, NumbersFromLeadingDigits) {
    TempFolder dir;
    auto ini = dir / "kestro.ini";
    WriteBytes(ini, Join("\r\n"));
    const struct {
        const char* key;
        int expected;
    } cases[] = {
        {"NUM", 42}, {"NEG", 0}, {"LETTERS", 0}, {"HUGE", INT_MAX}, {"EMPTY", 7}, {"absent", 7},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetPrivateProfileInt("Environment", c.key, 7, ini), c.expected) << c.key;
    // A value from a section that appears only once in the file.
    EXPECT_EQ(GetPrivateProfileInt("NNTPREG10", "Selected", 0, ini), 1);
}

// A missing file, a missing folder and a directory path must all read as absent.
TEST(Profile, MissingFileReadsDefaultsAndIsNotCreated) {
    TempFolder dir;
    auto ini = dir / "kestro.ini";
    EXPECT_EQ(GetPrivateProfileString("ServerList", "0", "0", 1024, ini), "0");
    EXPECT_EQ(GetPrivateProfileInt("NNTPREG10", "Count", 0, ini), 0);
    EXPECT_EQ(GetPrivateProfileString("A", "B", "default", 1024, dir / "no" / "folder.ini"),
              "default");
    // Checked after the reads: reading must not create the file.
    EXPECT_FALSE(std::filesystem::exists(ini));
    // A folder where the file should be reads as absent too.
    EXPECT_EQ(GetPrivateProfileString("A", "B", "d", 1024, dir.path()), "d");
}

// A size of n yields at most n-1 bytes. With 'L' at index 1022 and 'C' at index 1023, a size of
// 1024 keeps bytes 0 to 1022, so the result ends in 'L' and the 'C' is dropped. Sizes 1 and 0 both
// give "". The default is cut too: "abcdef" with size 4 gives "abc".
TEST(Profile, ValueIsCutToBufferSizeLessOne) {
    TempFolder dir;
    auto ini = dir / "kestro.ini";
    std::string longValue(2000, 'x');
    longValue[1022] = 'L';
    longValue[1023] = 'C';
    ASSERT_TRUE(WritePrivateProfileString("ENVIRONMENT", "SIG", longValue, ini));
    EXPECT_EQ(GetPrivateProfileString("ENVIRONMENT", "SIG", "", 1024, ini),
              longValue.substr(0, 1023));
    EXPECT_EQ(GetPrivateProfileString("ENVIRONMENT", "SIG", "", 4096, ini), longValue);
    EXPECT_EQ(GetPrivateProfileString("ENVIRONMENT", "SIG", "", 1, ini), "");
    EXPECT_EQ(GetPrivateProfileString("ENVIRONMENT", "SIG", "", 0, ini), "");
    EXPECT_EQ(GetPrivateProfileString("ENVIRONMENT", "absent", "abcdef", 4, ini), "abc");

    // A double-byte character that does not fit whole is left out, not cut in half.
    const std::string a = "\x82\xA0";  // "あ"
    // The value is 5 bytes. Size 4 allows 3 bytes, so "x" and one whole character fit. Size 5
    // allows 4 bytes, which would end halfway through the second character, so that character is
    // left out. Size 6 allows all 5 bytes.
    ASSERT_TRUE(WritePrivateProfileString("ENVIRONMENT", "NAME", "x" + a + a, ini));
    EXPECT_EQ(GetPrivateProfileString("ENVIRONMENT", "NAME", "", 4, ini), "x" + a);
    EXPECT_EQ(GetPrivateProfileString("ENVIRONMENT", "NAME", "", 5, ini), "x" + a);
    EXPECT_EQ(GetPrivateProfileString("ENVIRONMENT", "NAME", "", 6, ini), "x" + a + a);
}

// The first write creates the file. The same key written again under a section name in another
// case replaces the line in place and takes the new key spelling, while the header keeps its first
// spelling. New keys go at the end of their section.
TEST(Profile, WritesCreateFileSectionAndKeyAsCrLfText) {
    TempFolder dir;
    auto ini = dir / "kestro.ini";
    const std::string taro = "\x91\xBE\x98\x59";  // "太郎"
    EXPECT_TRUE(WritePrivateProfileString("ENVIRONMENT", "NAME", taro, ini));
    EXPECT_TRUE(WritePrivateProfileString("ENVIRONMENT", "EMAIL", "taro@example.jp", ini));
    EXPECT_TRUE(WritePrivateProfileString("SELECTION", "0", "news.example.com,fj.test", ini));
    EXPECT_TRUE(WritePrivateProfileString("Environment", "name", "Hanako", ini));  // same key
    EXPECT_TRUE(WritePrivateProfileString("Selection", "1", "news.example.com,fj.misc", ini));
    EXPECT_TRUE(WritePrivateProfileString("ENVIRONMENT", "SIG", "", ini));
    EXPECT_EQ(ReadBytes(ini),
              "[ENVIRONMENT]\r\n"
              "name=Hanako\r\n"
              "EMAIL=taro@example.jp\r\n"
              "SIG=\r\n"
              "[SELECTION]\r\n"
              "0=news.example.com,fj.test\r\n"
              "1=news.example.com,fj.misc\r\n");
    // An empty value must be stored as "SIG=" and read back as an empty string, not as the
    // default.
    EXPECT_EQ(GetPrivateProfileString("environment", "SIG", "<default>", 1024, ini), "");
}

// The new key "z" is expected right after the section's last non-blank line ("loose line"), ahead
// of the blank line and the comment that belong before [B]. Every kept line is rewritten with
// CRLF.
TEST(Profile, RewriteKeepsCommentsAndForeignLinesAndConvertsLfFiles) {
    TempFolder dir;
    auto ini = dir / "kestro.ini";
    WriteBytes(ini, "; top\n[A]\nx=1\nloose line\n\n; about B\n[B]\ny=2\n");
    EXPECT_TRUE(WritePrivateProfileString("a", "z", "3", ini));
    EXPECT_TRUE(WritePrivateProfileString("B", "Y", "4", ini));
    EXPECT_EQ(ReadBytes(ini),
              "; top\r\n[A]\r\nx=1\r\nloose line\r\nz=3\r\n\r\n; about B\r\n[B]\r\nY=4\r\n");
}

// Lowering Count must not delete entry "1", so readers have to go by Count and not by which keys
// exist.
TEST(Profile, StaleNumberedKeysStay) {
    TempFolder dir;
    auto ini = dir / "kestro.ini";
    for (const char* host : {"a.example.com", "b.example.com"})
        WritePrivateProfileString("ServerList", host[0] == 'a' ? "0" : "1", host, ini);
    WritePrivateProfileString("NNTPREG10", "Count", "2", ini);
    WritePrivateProfileString("ServerList", "0", "c.example.com", ini);
    WritePrivateProfileString("NNTPREG10", "Count", "1", ini);
    EXPECT_EQ(GetPrivateProfileInt("NNTPREG10", "Count", 0, ini), 1);
    EXPECT_EQ(GetPrivateProfileString("ServerList", "0", "0", 1024, ini), "c.example.com");
    EXPECT_EQ(GetPrivateProfileString("ServerList", "1", "0", 1024, ini), "b.example.com");
}

// Twenty keys make the file more than a single line before its mode is set to 0640.
TEST(Profile, ReplacesAtomicallyKeepingModeAndLeavingNoTemporaryFiles) {
    TempFolder dir;
    auto ini = dir / "kestro.ini";
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(WritePrivateProfileString("ServerList", std::to_string(i), "host", ini));
    ::chmod(ini.c_str(), 0640);
    struct stat before {};
    ::stat(ini.c_str(), &before);
    ASSERT_TRUE(WritePrivateProfileString("ServerList", "0", "other", ini));
    struct stat after {};
    ::stat(ini.c_str(), &after);
    // A different inode shows the file was replaced rather than rewritten in place.
    EXPECT_NE(before.st_ino, after.st_ino);  // a new file took the old one's place
    EXPECT_EQ(after.st_mode & 07777, 0640u);

    // A refused or failed write leaves nothing behind either.
    EXPECT_FALSE(WritePrivateProfileString("ServerList", "0", "two\r\nlines", ini));
    EXPECT_FALSE(WritePrivateProfileString("S", "k", "v", dir / "missing" / "x.ini"));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    // Only the settings file may remain, so neither failure left a temporary file behind. The
    // folder holds one entry, so iteration order does not matter.
    EXPECT_EQ(names, std::vector<std::string>{"kestro.ini"});
}

// Each refused case would add a line, a section, or a key that the reader could not find again: a
// line break in a value or a section name, '=' inside a key, a key starting with ';' or '[', or a
// key that is empty or only blanks.
TEST(Profile, RefusesWhatWouldChangeTheFileStructure) {
    TempFolder dir;
    auto ini = dir / "kestro.ini";
    ASSERT_TRUE(WritePrivateProfileString("S", "k", "v", ini));
    const std::string before = ReadBytes(ini);
    const struct {
        const char* section;
        const char* key;
        const char* value;
    } refused[] = {
        {"S", "k", "line\nbreak"}, {"S", "k", "cr\r"}, {"S\n[T]", "k", "v"}, {"S", "a=b", "v"},
        {"S", ";k", "v"},          {"S", "[k]", "v"},  {"S", "", "v"},       {"S", "  ", "v"},
    };
    for (const auto& r : refused)
        EXPECT_FALSE(WritePrivateProfileString(r.section, r.key, r.value, ini)) << r.key << r.value;
    // The refusals must leave every byte of the file as it was.
    EXPECT_EQ(ReadBytes(ini), before);
    // A directory in the file's place is never replaced.
    EXPECT_FALSE(WritePrivateProfileString("S", "k", "v", dir.path()));
}

// After the write the link must still be a link, and its target must hold the new bytes.
TEST(Profile, WritesThroughSymbolicLink) {
    TempFolder dir;
    auto real = dir / "real.ini";
    auto link = dir / "kestro.ini";
    WriteBytes(real, "[S]\r\nk=1\r\n");
    std::filesystem::create_symlink(real, link);
    ASSERT_TRUE(WritePrivateProfileString("S", "k", "2", link));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadBytes(real), "[S]\r\nk=2\r\n");
}

}  // namespace
