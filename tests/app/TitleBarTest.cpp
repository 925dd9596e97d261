// The main window's title as the desktop shows it: on a real X display (a private Xvfb started
// for this test), read back from the window's properties.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <QGuiApplication>
#include <QProcess>
#include <QTest>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "kestro/widgets/CHtmlViewCtl.h"
#include "kestro/app/CKestroApp.h"
#include "kestro/app/CKestroDlg.h"

namespace {

// The Xvfb child's process id. StopXvfb signals it only when it is positive, so the -1 start value
// and a failed fork (-1) are both skipped.
pid_t g_xvfb = -1;

// Starts Xvfb on a free display number and points DISPLAY at it.
bool StartXvfb() {
    // Xvfb writes its chosen display number, ended by a newline, to the fd named by -displayfd,
    // here the pipe's write end.
    int fds[2];
    if (pipe(fds) != 0) return false;
    g_xvfb = fork();
    if (g_xvfb == 0) {
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
               "1280x1024x24", static_cast<char*>(nullptr));
        // Reached only if exec fails; 127 is the usual exit status for a command that could not be
        // run.
        _exit(127);
    }
    // The parent must close its copy of the write end. Otherwise, if Xvfb dies without writing,
    // the read loop would never see end of file; with it closed, `number` stays empty and the
    // start fails.
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (g_xvfb < 0 || number.empty()) return false;
    setenv("DISPLAY", (":" + number).c_str(), 1);
    return true;
}

void StopXvfb() {
    if (g_xvfb > 0) {
        kill(g_xvfb, SIGTERM);
        waitpid(g_xvfb, nullptr, 0);
    }
}

// The window's title properties as xprop prints them.
std::string TitleProperties(WId window) {
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"),
                {QStringLiteral("-id"), QString::number(window), QStringLiteral("WM_NAME"),
                 QStringLiteral("_NET_WM_NAME")});
    // Waits up to 10 seconds for xprop; its output is read even if the wait times out.
    EXPECT_TRUE(xprop.waitForFinished(10000));
    return QString::fromUtf8(xprop.readAllStandardOutput()).toStdString();
}

}  // namespace

TEST(TitleBar, IsExactlyTheCaption) {
    const auto oldCwd = std::filesystem::current_path();
    std::string pattern = (std::filesystem::temp_directory_path() / "kestro-title-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so pattern then names the new directory, which the
    // window uses as its working folder.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    std::filesystem::current_path(pattern);
    {
        CKestroDlg dlg;
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        const std::string caption = "Kestro Reader '99 Version 1.01 cafe BELL-COVE Edition";
        const std::string properties = TitleProperties(dlg.winId());
        EXPECT_NE(properties.find("_NET_WM_NAME(UTF8_STRING) = \"" + caption + "\"\n"),
                  std::string::npos)
            << properties;
        // No lowercase "kestro" may appear in either property, so WM_NAME must carry the same
        // caption.
        EXPECT_EQ(properties.find("kestro"), std::string::npos) << properties;
        // Message boxes still carry the program's name as their caption.
        EXPECT_EQ(QGuiApplication::applicationDisplayName(), QStringLiteral("kestro"));
    }
    std::filesystem::current_path(oldCwd);
    std::filesystem::remove_all(pattern);
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no display, so no Xvfb is started.
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    if (!StartXvfb()) {
        fprintf(stderr, "Xvfb could not be started\n");
        return 1;
    }
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    // The final 0 keeps any value already set; the sandbox is disabled only when running as root.
    if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    int result = 1;
    {
        CHtmlViewCtl::PrepareApplication();
        CKestroApp app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    StopXvfb();
    return result;
}
