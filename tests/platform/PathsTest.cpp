/*
 * Tests how any name becomes one file name component, and tests the per-user and per-process
 * folders under TMPDIR. SafeComponent's table fixes single escapes, and HostileNames adds lengths
 * around the 255-byte limit. Every result must be one distinct name that can be created. The
 * folder tests point TMPDIR at a throwaway folder through TmpDirOverride and check each folder
 * with lstat for owner and mode 0700. ChildPartFolder forks so that a second process can make its
 * own part folder and then end.
 */
#include "platform/Paths.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

using test_support::ReadBytes;
using test_support::TempFolder;
using test_support::WriteBytes;

using platform::SafeComponent;

namespace {

struct Component {
    std::string in;
    std::string out;
};

// '/', '%', NUL, control bytes and DEL become %XX in uppercase hex, and empty becomes "%". "." and
// ".." are fully escaped while "..." and ".hidden" stay. Backslash and Shift-JIS bytes are kept,
// so a second byte equal to '\\' survives.
const Component kComponents[] = {
    {"news.example.com", "news.example.com"},
    {"fj.comp.lang.c++", "fj.comp.lang.c++"},
    {"20240101.1234$abc@news.example.com", "20240101.1234$abc@news.example.com"},
    {"", "%"},
    {".", "%2E"},
    {"..", "%2E%2E"},
    {"...", "..."},
    {".hidden", ".hidden"},
    {"../../x", "..%2F..%2Fx"},
    {"a/b", "a%2Fb"},
    {"/", "%2F"},
    {"a%2Fb", "a%252Fb"},
    {"%", "%25"},
    {std::string("a\0b", 3), "a%00b"},
    {"tab\there", "tab%09here"},
    {"line\r\n", "line%0D%0A"},
    {"\x7F", "%7F"},
    {"a\\b", "a\\b"},
    {"\x83\x5C", "\x83\x5C"},  // "ソ": its second byte is '\\'
    {"\x82\xA0\x82\xA2", "\x82\xA0\x82\xA2"},
    {" spaced ", " spaced "},
};

TEST(SafeComponent, Table) {
    for (const auto& c : kComponents) EXPECT_EQ(SafeComponent(c.in), c.out) << c.in;
}

// Takes both the inputs and the outputs of the table. Adds runs near the 255-byte limit of plain,
// slash, percent and two-byte characters, each also odd-length after an "x" prefix.
std::vector<std::string> HostileNames() {
    std::vector<std::string> names;
    for (const auto& c : kComponents) {
        names.push_back(c.in);
        names.push_back(c.out);
    }
    for (std::size_t n : {254, 255, 256, 300, 4000}) {
        names.push_back(std::string(n, 'a'));
        names.push_back(std::string(n, 'a') + "b");
        names.push_back(std::string(n, '/'));
        names.push_back(std::string(n, '%'));
        std::string sjis;
        while (sjis.size() < n) sjis += "\x82\xA0";
        names.push_back(sjis);
        names.push_back("x" + sjis);
    }
    names.push_back(std::string(85, '/'));  // 255 bytes once escaped
    names.push_back(std::string(86, '/'));  // 258
    // An already shortened name. Its own result must differ from itself, because it equals the
    // 300-'a' name's result.
    names.push_back(SafeComponent(std::string(300, 'a')));
    return names;
}

TEST(SafeComponent, AlwaysOneDistinctSafeComponent) {
    std::set<std::string> inputs, outputs;
    for (const auto& name : HostileNames()) {
        // Duplicate inputs are skipped, so a collision can only mean that two different names
        // mapped together.
        if (!inputs.insert(name).second) continue;
        std::string out = SafeComponent(name);
        SCOPED_TRACE(name.substr(0, 40));
        EXPECT_FALSE(out.empty());
        EXPECT_LE(out.size(), 255u);
        EXPECT_EQ(out.find('/'), std::string::npos);
        EXPECT_EQ(out.find('\0'), std::string::npos);
        EXPECT_NE(out, ".");
        EXPECT_NE(out, "..");
        // path::filename() giving back the whole string shows the result is read as one component.
        EXPECT_EQ(std::filesystem::path(out).filename().string(), out);
        EXPECT_TRUE(outputs.insert(out).second) << "collision: " << out.substr(0, 40);
    }
}

TEST(SafeComponent, LongNamesKeepAReadableHeadOfWholeCharacters) {
    std::string sjis;
    for (int i = 0; i < 200; ++i) sjis += "\x82\xA0";
    std::string out = SafeComponent(sjis);
    auto mark = out.find("%~");
    ASSERT_NE(mark, std::string::npos);
    // An even cut point on a run of two-byte characters means no character is split before "%~".
    EXPECT_EQ(mark % 2, 0u);
    EXPECT_EQ(out.substr(0, mark), sjis.substr(0, mark));
    // Exactly 255 bytes fit and pass unchanged.
    EXPECT_EQ(SafeComponent(std::string(255, 'a')), std::string(255, 'a'));

    // The result can be created as a file.
    TempFolder dir;
    // Every result can be written as a file directly inside dir.
    for (const auto& name : HostileNames()) {
        auto file = dir / SafeComponent(name);
        WriteBytes(file, "x");
        EXPECT_EQ(file.parent_path(), dir.path());
        EXPECT_TRUE(std::filesystem::is_regular_file(file)) << name.substr(0, 40);
    }
}

TEST(SafeComponent, ASuffixIsKeptAndTheNameShortenedToLeaveItRoom) {
    EXPECT_EQ(SafeComponent("a@b", ".ntx"), "a@b.ntx");
    EXPECT_EQ(SafeComponent("", ".ntx"), "%.ntx");
    EXPECT_EQ(SafeComponent("..", ".ntx"), "%2E%2E.ntx");
    // 251 bytes plus the four-byte suffix make 255 and fit. From 252 on, the result is exactly 255
    // bytes and ends in "%~", 32 characters and the suffix.
    EXPECT_EQ(SafeComponent(std::string(251, 'a'), ".ntx"), std::string(251, 'a') + ".ntx");
    std::set<std::string> names;
    for (std::size_t length : {252u, 253u, 255u, 256u, 600u}) {
        for (char last : {'1', '2'}) {
            const std::string name = std::string(length - 1, 'a') + last;
            const std::string out = SafeComponent(name, ".ntx");
            EXPECT_EQ(out.size(), 255u) << length;
            EXPECT_TRUE(out.ends_with("%~" + out.substr(out.size() - 36, 32) + ".ntx")) << out;
            EXPECT_EQ(out.find('/'), std::string::npos);
            names.insert(out);
        }
    }
    // Five lengths times two final characters give ten names, all distinct.
    EXPECT_EQ(names.size(), 10u);
}

struct TmpDirOverride {
    // The old value is kept so the destructor can restore it, or unset TMPDIR if there was none.
    explicit TmpDirOverride(const std::filesystem::path& dir) {
        if (const char* old = ::getenv("TMPDIR")) m_old = old;
        ::setenv("TMPDIR", dir.c_str(), 1);
    }
    ~TmpDirOverride() {
        if (m_old)
            ::setenv("TMPDIR", m_old->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    std::optional<std::string> m_old;
};

void ExpectPrivate(const std::filesystem::path& folder) {
    // lstat does not follow a link, so a symlink to a folder fails the directory check.
    struct stat st {};
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0) << folder;
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(TempFolder, IsPrivatePerUserAndStable) {
    TempFolder base;
    TmpDirOverride tmp(base.path());
    auto folder = platform::TempFolder();
    // The folder is kestro- followed by the effective user id. Later calls return it again and
    // recreate it if it was removed.
    EXPECT_EQ(folder, base / ("kestro-" + std::to_string(::geteuid())));
    ExpectPrivate(folder);
    EXPECT_EQ(platform::TempFolder(), folder);
    std::filesystem::remove(folder);  // a cleaner removed it: it comes back
    EXPECT_EQ(platform::TempFolder(), folder);
    ExpectPrivate(folder);
}

TEST(TempFolder, AvoidsANameTakenByALinkOrAFileAndTightensItsOwnFolder) {
    const std::string name = "kestro-" + std::to_string(::geteuid());
    {
        TempFolder base, elsewhere;
        TmpDirOverride tmp(base.path());
        // A link at the expected name is not followed: another folder in TMPDIR is used and the
        // link's target stays empty.
        std::filesystem::create_directory_symlink(elsewhere.path(), base / name);
        auto folder = platform::TempFolder();
        EXPECT_NE(folder, base / name);
        EXPECT_EQ(folder.parent_path(), base.path());
        ExpectPrivate(folder);
        EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()));
    }
    {
        TempFolder base;
        TmpDirOverride tmp(base.path());
        WriteBytes(base / name, "not a folder");
        auto folder = platform::TempFolder();
        EXPECT_NE(folder, base / name);
        ExpectPrivate(folder);
    }
    {
        TempFolder base;
        TmpDirOverride tmp(base.path());
        std::filesystem::create_directory(base / name);
        ::chmod((base / name).c_str(), 0755);
        EXPECT_EQ(platform::TempFolder(), base / name);
        ExpectPrivate(base / name);
    }
}

TEST(MakeTempFile, UniqueEmptyPrivateFilesInsideTheTempFolder) {
    TempFolder base;
    TmpDirOverride tmp(base.path());
    std::set<std::filesystem::path> seen;
    // Prefixes with ".." or "/" still land in the temp folder, and repeating "part" still gives a
    // new file.
    for (const char* prefix : {"", "part", "../../escape", "a/b", "part"}) {
        auto file = platform::MakeTempFile(prefix);
        ASSERT_FALSE(file.empty());
        EXPECT_EQ(file.parent_path(), platform::TempFolder());
        EXPECT_TRUE(seen.insert(file).second);
        struct stat st {};
        ASSERT_EQ(::lstat(file.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_size, 0);
        // No permission bits for group or others.
        EXPECT_EQ(st.st_mode & 0077, 0u);
    }
}

TEST(Folders, CreateOneLevelAndReportTheCurrentDirectory) {
    TempFolder dir;
    // Only one level is made. An existing folder counts as success, and a missing parent or a file
    // of that name counts as failure.
    EXPECT_TRUE(platform::CreateFolder(dir / "group"));
    EXPECT_TRUE(platform::CreateFolder(dir / "group"));  // already there
    EXPECT_FALSE(platform::CreateFolder(dir / "a" / "b"));
    WriteBytes(dir / "file", "");
    EXPECT_FALSE(platform::CreateFolder(dir / "file"));

    auto old = std::filesystem::current_path();
    std::filesystem::current_path(dir / "group");
    EXPECT_EQ(platform::CurrentDirectory(), std::filesystem::canonical(dir / "group"));
    std::filesystem::current_path(old);
}

// The part folder of a child process, made there and written to; the path comes back through a
// pipe once the child has ended.
std::filesystem::path ChildPartFolder() {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    // The child makes its own part folder, writes to it and sends the path through the pipe. It
    // leaves with _exit, so no exit handlers or static destructors of the copied test process run.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        const std::string folder = platform::PartFolder().string();
        WriteBytes(std::filesystem::path(folder) / "body.txt", "child");
        const bool sent =
            ::write(fds[1], folder.data(), folder.size()) == static_cast<ssize_t>(folder.size());
        ::_exit(sent ? 0 : 1);
    }
    ::close(fds[1]);
    std::string folder;
    char buffer[512];
    // With the parent's write end closed, read returns 0 once the child's copy closes at exit.
    // waitpid then reaps the child, so it has ended before the path is returned.
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) folder.append(buffer, n);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return folder;
}

TEST(PartFolder, EachProcessHasItsOwnAndTheFoldersOfEndedOnesGo) {
    TempFolder base;
    TmpDirOverride tmp(base.path());
    const auto own = platform::PartFolder();
    ASSERT_FALSE(own.empty());
    EXPECT_EQ(own.parent_path(), platform::TempFolder());
    ExpectPrivate(own);
    // Repeated calls in one process give the same folder.
    EXPECT_EQ(platform::PartFolder(), own);
    WriteBytes(own / "body.txt", "parent");

    const auto first = ChildPartFolder();
    ASSERT_FALSE(first.empty());
    EXPECT_NE(first, own);
    EXPECT_EQ(first.parent_path(), platform::TempFolder());
    EXPECT_EQ(ReadBytes(first / "body.txt"), "child");
    EXPECT_EQ(ReadBytes(own / "body.txt"), "parent");

    // The next process to make its folder removes the ended child's, never a living one's.
    const auto second = ChildPartFolder();
    ASSERT_FALSE(second.empty());
    EXPECT_FALSE(std::filesystem::exists(first));
    EXPECT_EQ(ReadBytes(own / "body.txt"), "parent");

    // Removed by a cleaner: it comes back.
    std::filesystem::remove_all(own);
    const auto again = platform::PartFolder();
    ASSERT_FALSE(again.empty());
    ExpectPrivate(again);
}

}  // namespace
