// A process killed by a signal in the middle of a stream of Updates leaves a sound file that
// holds every record whose Update had returned.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "kestro/store/CDbTable.h"
#include "tests/store/RawQuery.h"
#include "tests/support/TempFolder.h"

namespace {

// Child: appends numbered rows and edits earlier ones, reporting each Update that returned.
[[noreturn]] void WriteUntilKilled(const std::filesystem::path& mdb, int reportFd) {
    // Opens the table anew every round. When i % 3 == 2, row i-1 is looked up and marked READ=YES;
    // in every other round a new row is added with its number, a unique MESID and a 200-byte SUB.
    for (int i = 0;; ++i) {
        CDbTable t;
        if (!t.Open("Header", mdb)) _exit(2);
        const std::string num = std::to_string(i);
        if (i % 3 == 2 && t.FindFirst("Num", std::to_string(i - 1))) {
            t.Edit();
            t.SetField("READ", "YES");
        } else {
            t.AddNew();
            t.SetField("Num", num.c_str());
            t.SetField("MESID", ("<" + num + "@kill.test>").c_str());
            t.SetField("SUB", std::string(200, 'x').c_str());
        }
        // Exit codes 2, 3 and 4 tell the failure points apart. A round is reported only after
        // Update has returned.
        if (!t.Update()) _exit(3);
        if (write(reportFd, &i, sizeof i) != sizeof i) _exit(4);
    }
}

TEST(CrashTest, KillDuringUpdatesLeavesASoundFileWithEveryReturnedUpdate) {
    // Stops after 1, 57 and 400 reported rounds, so the kill lands early, midway and after the
    // file has grown.
    for (int stopAfter : {1, 57, 400}) {
        SCOPED_TRACE(stopAfter);
        test_support::TempFolder dir;
        const auto mdb = dir / "header.mdb";
        ASSERT_TRUE(CreateTableIn("Header", {"Num", "MESID", "SUB", "READ"}, mdb));
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(fds[0]);
            // WriteUntilKilled never returns, so the child never runs the parent's code below.
            WriteUntilKilled(mdb, fds[1]);
        }
        close(fds[1]);
        std::set<int> returned;
        int i;
        // Reads reports until stopAfter distinct rounds have come in, or until the pipe gives no
        // more.
        while (static_cast<int>(returned.size()) < stopAfter &&
               read(fds[0], &i, sizeof i) == sizeof i)
            returned.insert(i);
        // SIGKILL lets no cleanup run in the child.
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        // If the child ended on its own, the failure shows its exit code.
        ASSERT_TRUE(WIFSIGNALED(status)) << "child ended by itself: " << WEXITSTATUS(status);
        while (read(fds[0], &i, sizeof i) == sizeof i) returned.insert(i);
        close(fds[0]);

        EXPECT_EQ(RawQuery(mdb, "PRAGMA integrity_check"), "ok");
        CDbTable t;
        ASSERT_TRUE(t.Open("Header", mdb));
        // For an edit round n, such as 5, row n-1 (here 4) must be marked READ=YES. Every other
        // round must have its row found by MESID.
        for (int n : returned) {
            if (n % 3 == 2) {
                ASSERT_TRUE(t.FindFirst("Num", std::to_string(n - 1))) << n;
                std::string read;
                t.GetField("READ", "", read);
                EXPECT_EQ(read, "YES") << n;
            } else {
                EXPECT_TRUE(t.FindFirst("MESID", "<" + std::to_string(n) + "@kill.test>")) << n;
            }
        }
        // Positions still run over every row.
        const long count = t.GetCount();
        long walked = 0;
        // Stepping from position 0 to the end must visit exactly GetCount rows.
        for (t.GoTo(0); !t.IsEOF(); t.MoveNext()) ++walked;
        EXPECT_EQ(walked, count);
    }
}

}  // namespace
