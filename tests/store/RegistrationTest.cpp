// The server registration: kestro.ini's lists and the server tables in kestro.mdb, and a save
// that a kill cannot leave half done.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "kestro/store/CDbTable.h"
#include "kestro/store/Registration.h"
#include "platform/Profile.h"
#include "tests/support/TempFolder.h"

namespace {

using store::SelectedGroup;
using store::ServerGroups;

// Each test gets a fresh TempFolder, and ini and mdb point into it.
class RegistrationTest : public ::testing::Test {
protected:
    // Reads a key as it was stored. "-" comes back when the key is missing, so absence can be told
    // apart from an empty value.
    std::string Ini(const std::string& section, const std::string& key) const {
        return platform::GetPrivateProfileString(section, key, "-", 1024, ini);
    }

    // dir must be declared before ini and mdb, because members are initialized in declaration
    // order and both paths are built from dir.
    test_support::TempFolder dir;
    std::filesystem::path ini = dir / "kestro.ini";
    std::filesystem::path mdb = dir / "kestro.mdb";
};

TEST_F(RegistrationTest, SavedListsReadBack) {
    const std::vector<ServerGroups> servers = {
        {"news.example.jp", {"fj.test", "fj.comp", "japan.misc"}},
        {"localhost", {"kestro.test.plain"}},
        {"empty.host", {}},
    };
    const std::vector<SelectedGroup> selections = {{"news.example.jp", "fj.comp"},
                                                   {"localhost", "kestro.test.plain"}};
    // The callback runs once per group row written. 3 + 1 + 0 gives 4, so the empty host adds no
    // rows and selections are not counted.
    int rows = 0;
    ASSERT_TRUE(store::SaveRegistration(ini, mdb, servers, selections, [&] { ++rows; }));
    EXPECT_EQ(rows, 4);

    EXPECT_EQ(store::ReadServerList(ini),
              (std::vector<std::string>{"news.example.jp", "localhost", "empty.host"}));
    for (const auto& server : servers)
        EXPECT_EQ(store::ReadServerGroups(mdb, server.host), server.groups) << server.host;
    EXPECT_EQ(store::ReadSelections(ini), selections);
    // Count is the number of servers and Selected the number of selections; each server's own
    // section has its own Count.
    EXPECT_EQ(Ini("NNTPREG10", "Count"), "3");
    EXPECT_EQ(Ini("NNTPREG10", "Selected"), "2");
    EXPECT_EQ(Ini("news.example.jp", "Count"), "3");
    // Each selection is stored as "host,group" under its index, so index 1 is the second
    // selection.
    EXPECT_EQ(Ini("SELECTION", "1"), "localhost,kestro.test.plain");
    // The table is named after the host without its dots.
    EXPECT_EQ(CountRecords("newsexamplejp", mdb), 3);

    // A second save replaces the tables' rows.
    ASSERT_TRUE(store::SaveRegistration(ini, mdb, {{"localhost", {"a", "b"}}}, {}));
    // The second save lists only localhost and no selections, so the server list and the selection
    // list must shrink as well.
    EXPECT_EQ(store::ReadServerGroups(mdb, "localhost"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(store::ReadServerList(ini), std::vector<std::string>{"localhost"});
    EXPECT_TRUE(store::ReadSelections(ini).empty());
}

TEST_F(RegistrationTest, SelectionEntriesWithoutCommaArePassedOver) {
    // Selected=4 makes the reader look at entries 0 to 3. The entry without a comma is skipped.
    // The entry "srv,c,d" splits at its first comma, so the group keeps "c,d".
    std::ofstream(ini) << "[NNTPREG10]\r\nSelected=4\r\n[Selection]\r\n0=srv,a.b\r\n1=nocomma\r\n"
                          "2=srv,c,d\r\n";
    // Entry 3 is missing: its default "0" has no comma either.
    EXPECT_EQ(store::ReadSelections(ini),
              (std::vector<SelectedGroup>{{"srv", "a.b"}, {"srv", "c,d"}}));
    // No save ran in this test, so kestro.mdb does not exist, and reading it gives an empty list
    // rather than a failure.
    EXPECT_TRUE(store::ReadServerGroups(mdb, "srv").empty());  // no database
}

TEST_F(RegistrationTest, UsableHosts) {
    for (const char* host : {"localhost", "news.example.jp", "127.0.0.1", "a-b_c"})
        EXPECT_TRUE(store::IsUsableHost(host)) << host;
    // Several of the rejected characters are the ini file's own separators: brackets around
    // sections, = between key and value, and the comma in selection entries.
    for (const char* host : {"", "a b", "a,b", "[a]", "a=b", "a;b", "a\tb", "a\x7f"})
        EXPECT_FALSE(store::IsUsableHost(host)) << host;
}

TEST_F(RegistrationTest, HostsSharingTheirFilesCollide) {
    // Files are named after the host with its dots dropped and its case ignored. So
    // "newsexample.com" and "News.Example.com" both become newsexamplecom, and "ab.c" and "a.bc"
    // both become abc.
    const std::vector<std::string> registered = {"localhost", "News.Example.com", "a.bc"};
    const struct {
        const char* host;
        const char* colliding;
    } cases[] = {
        {"news.example.com", "News.Example.com"},
        {"NEWS.EXAMPLE.COM", "News.Example.com"},
        {"newsexample.com", "News.Example.com"},
        {"ab.c", "a.bc"},
        {"News.Example.com", ""},  // the registered server itself
        {"news.example.jp", ""},
        {"local.host", "localhost"},
    };
    // An empty expected string means no collision, as when a host is checked against itself.
    for (const auto& c : cases)
        EXPECT_EQ(store::CollidingHost(registered, c.host), c.colliding) << c.host;
}

// A child saves long new lists and is killed half-way through the second server's rows: the old
// lists stay whole, in kestro.mdb and in kestro.ini.
TEST_F(RegistrationTest, AKillDuringTheSaveLeavesTheOldListsWhole) {
    const std::vector<ServerGroups> old = {{"one.example", {"fj.a", "fj.b", "fj.c"}},
                                           {"two.example", {"x.y"}}};
    const std::vector<SelectedGroup> oldSelections = {{"one.example", "fj.b"}};
    ASSERT_TRUE(store::SaveRegistration(ini, mdb, old, oldSelections));

    std::vector<ServerGroups> next = {{"one.example", {}}, {"two.example", {}}};
    // 3000 rows per server. The kill at row 4500 comes after all 3000 rows of the first server and
    // 1500 of the second, half-way through the second server's rows.
    for (int i = 0; i < 3000; ++i) {
        next[0].groups.push_back("new.one." + std::to_string(i));
        next[1].groups.push_back("new.two." + std::to_string(i));
    }
    // Forking lets the kill hit a child while this process checks the files afterwards.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int rows = 0;
        store::SaveRegistration(ini, mdb, next, {{"two.example", "new.two.1"}}, [&] {
            // SIGKILL cannot be caught, so no cleanup or destructor in the save gets to run.
            if (++rows == 4500) ::kill(::getpid(), SIGKILL);
        });
        // _exit keeps a surviving child from running the rest of the test body and gtest's exit
        // handlers.
        _exit(0);  // not reached
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // This proves the child died mid-save rather than finishing or failing in some other way.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    for (const auto& server : old)
        EXPECT_EQ(store::ReadServerGroups(mdb, server.host), server.groups) << server.host;
    EXPECT_EQ(store::ReadServerList(ini), (std::vector<std::string>{"one.example", "two.example"}));
    EXPECT_EQ(store::ReadSelections(ini), oldSelections);
    // The server's own section still holds the old count, so no part of the ini file was
    // rewritten.
    EXPECT_EQ(Ini("one.example", "Count"), "3");

    // The next save goes through.
    ASSERT_TRUE(store::SaveRegistration(ini, mdb, next, {}));
    // A full save after the kill succeeds with all 3000 rows, so the killed save left nothing
    // behind that blocks the next one.
    EXPECT_EQ(store::ReadServerGroups(mdb, "two.example").size(), 3000u);
}

}  // namespace
