// A group's files: folder, header files and cache file names made from outside text.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <vector>

#include "kestro/store/GroupFiles.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;
using store::CacheFileName;
using store::GroupFiles;

TEST(GroupFiles, FolderAndFilesOfAGroup) {
    const GroupFiles files("/w", "news.example.jp", "fj.test");
    EXPECT_EQ(files.ServerFolder(), fs::path("/w/news.example.jp"));
    EXPECT_EQ(files.Folder(), fs::path("/w/news.example.jp/fj.test"));
    EXPECT_EQ(files.HeaderMdb(), fs::path("/w/news.example.jp/fj.test/header.mdb"));
    EXPECT_EQ(files.HeaderIni(), fs::path("/w/news.example.jp/fj.test/header.ini"));
    EXPECT_EQ(files.CacheFile("<a@b>"), fs::path("/w/news.example.jp/fj.test/a@b.ntx"));
    EXPECT_TRUE(files.CacheFile("a@b").empty());
    // Without a group the folder is the server folder.
    EXPECT_EQ(GroupFiles("/w", "srv", "").Folder(), fs::path("/w/srv"));
}

// MakeFolder creates the server folder and the group folder under it in one call. A second call,
// with both folders already in place, must still return true rather than fail on existing folders.
TEST(GroupFiles, MakeFolderCreatesBothLevels) {
    test_support::TempFolder dir;
    const GroupFiles files(dir.path(), "srv", "fj.test");
    EXPECT_TRUE(files.MakeFolder());
    EXPECT_TRUE(fs::is_directory(dir / "srv" / "fj.test"));
    EXPECT_TRUE(files.MakeFolder());  // again: still there
}

// Each of these host names, with the group "..", must still give a folder exactly two levels below
// /w, and neither level may be named "..". So host and group always end up as single plain
// components, even when empty or holding slashes.
TEST(GroupFiles, OutsideNamesStayInsideTheWorkingFolder) {
    for (const char* host : {"..", ".", "a/b", "../../etc", ""}) {
        const auto f = GroupFiles("/w", host, "..").Folder();
        EXPECT_EQ(f.parent_path().parent_path(), fs::path("/w")) << host;
        EXPECT_NE(f.filename(), "..");
        EXPECT_NE(f.parent_path().filename(), "..");
    }
}

TEST(ArticleCacheName, OrdinaryIdGivesTheIdWithoutBracketsAndNtx) {
    EXPECT_EQ(CacheFileName("<abc.123@news.example.jp>"), "abc.123@news.example.jp.ntx");
    EXPECT_EQ(CacheFileName("<plain-1@kestro.test>"), "plain-1@kestro.test.ntx");
    EXPECT_EQ(store::MessageIdCore("<a@b>"), "a@b");
}

TEST(ArticleCacheName, IdsWithoutBothBracketsHaveNoCacheFile) {
    // Only an id that starts with "<" and ends with ">" has a core. A single bracket, a bare id,
    // or a leading space, as in " <a@b>", all give an empty core and no cache file name.
    for (const char* id : {"", "<", ">", "a@b", "<a@b", "a@b>", " <a@b>"}) {
        EXPECT_EQ(CacheFileName(id), "") << id;
        EXPECT_EQ(store::MessageIdCore(id), "") << id;
    }
}

// These ids hold dots, separators, percent signs, a backslash and a NUL byte. Each must give a
// non-empty name with no slash or NUL, placed directly in /w/s/g. The names must also be pairwise
// distinct, so "<a/b>" and "<a%2Fb>", or "<a%>" and "<a%25>", must not land on the same file.
TEST(ArticleCacheName, HostileIdsStayOneComponentInsideTheFolder) {
    const std::vector<std::string> ids = {"<../../etc/passwd>",
                                          "<..>",
                                          "<.>",
                                          "<>",
                                          "<a/b@c>",
                                          "<a\\b>",
                                          "<a%2Fb>",
                                          "<a/b>",
                                          "<a%>",
                                          "<a%25>",
                                          std::string("<a\0b>", 5)};
    const GroupFiles files("/w", "s", "g");
    std::set<std::string> names;
    for (const std::string& id : ids) {
        const std::string name = CacheFileName(id);
        ASSERT_FALSE(name.empty()) << id;
        EXPECT_EQ(name.find('/'), std::string::npos) << id;
        EXPECT_EQ(name.find('\0'), std::string::npos) << id;
        const auto path = files.CacheFile(id);
        EXPECT_EQ(path.parent_path(), fs::path("/w/s/g")) << id;
        EXPECT_NE(path.filename(), "..");
        names.insert(name);
    }
    // The 11 ids must give 11 different names, which shows the mapping loses nothing.
    EXPECT_EQ(names.size(), ids.size()) << "two ids share a cache file";
}

// The id core is length bytes long, so a name kept whole is length + 4 bytes: 251 gives 255, the
// longest allowed. From 252 on, the name must be shortened to at most 255 bytes and still end in
// ".ntx". Ids that differ only in their last character must not collide: 9 lengths × 2 endings
// must give 18 names.
TEST(ArticleCacheName, LongIdsStayDistinctAndFitOneName) {
    std::set<std::string> names;
    for (std::size_t length : {249u, 250u, 251u, 252u, 253u, 254u, 255u, 256u, 600u}) {
        for (char last : {'1', '2'}) {
            const std::string id = "<" + std::string(length - 1, 'x') + last + ">";
            const std::string name = CacheFileName(id);
            EXPECT_LE(name.size(), 255u) << length;
            EXPECT_EQ(name.substr(name.size() - 4), ".ntx");
            // Up to 251 bytes of core, the name is the core as it stands plus ".ntx".
            if (length <= 251) {
                EXPECT_EQ(name, id.substr(1, id.size() - 2) + ".ntx");
            }
            names.insert(name);
        }
    }
    EXPECT_EQ(names.size(), 18u);
}

// A partial file made with the tag "4321" must read back that tag, even for a core of 248 bytes. A
// full cache file name must give either no tag or a tag that is not all digits, even when the id
// itself ends like ".ntx.%1".
TEST(ArticleCacheName, OnlyAPartialNameHasATag) {
    const GroupFiles files("/w", "srv", "fj.test");
    const std::string longId = "<" + std::string(240, 'l') + "@long.jp>";
    for (const std::string id : {"<a@b>", "<x.ntx.%1>", "<x.ntx.%1.ntx>", longId.c_str()}) {
        EXPECT_EQ(store::PartialCacheTag(files.PartialCacheFile(id, "4321").filename()), "4321")
            << id;
        // A cache file's name is no partial one, whatever the id holds.
        const std::string tag = store::PartialCacheTag(CacheFileName(id));
        EXPECT_TRUE(tag.empty() || tag.find_first_not_of("0123456789") != std::string::npos) << id;
    }
}

// A missing file is not cached. A zero-length file is not cached either, and IsArticleCached
// deletes it, so the next check finds no file. Only a file with content counts as cached.
TEST(ArticleCache, AnEmptyFileIsNotCachedAndIsRemoved) {
    test_support::TempFolder dir;
    const auto file = dir / "a@b.ntx";
    EXPECT_FALSE(store::IsArticleCached(file));
    { std::ofstream(file, std::ios::binary); }
    EXPECT_FALSE(store::IsArticleCached(file));
    EXPECT_FALSE(fs::exists(file));
    { std::ofstream(file, std::ios::binary) << "Subject: x\r\n"; }
    EXPECT_TRUE(store::IsArticleCached(file));
}

// The lock is the file update.lock in the group's folder. While first lives, a second lock on the
// same group is Busy, here and in a forked child, but a lock on another group is not. Leaving the
// scope gives the lock back.
TEST(GroupFiles, UpdateLockIsHeldByOneUpdateAcrossProcessesAndGivenBack) {
    test_support::TempFolder dir;
    const GroupFiles files(dir.path(), "srv", "fj.test");
    const GroupFiles other(dir.path(), "srv", "fj.other");
    {
        const store::GroupUpdateLock first(files);
        EXPECT_FALSE(first.Busy());
        EXPECT_TRUE(fs::exists(files.Folder() / "update.lock"));
        EXPECT_TRUE(store::GroupUpdateLock(files).Busy());  // a second one in this process
        EXPECT_FALSE(store::GroupUpdateLock(other).Busy());
        // Another process is refused too while this one holds it.
        const pid_t pid = ::fork();
        // The child reports Busy as exit code 0. _exit skips atexit handlers and stdio flushing,
        // so the child does not tear down the test framework's state.
        if (pid == 0) ::_exit(store::GroupUpdateLock(files).Busy() ? 0 : 1);
        int status = -1;
        ::waitpid(pid, &status, 0);
        // WIFEXITED rules out a child that crashed, whose status would not be an exit code.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_FALSE(store::GroupUpdateLock(files).Busy());
    // A folder where no lock file can be made is not a busy group.
    const GroupFiles nowhere("/proc/self", "srv", "fj.test");
    EXPECT_FALSE(store::GroupUpdateLock(nowhere).Busy());
}
