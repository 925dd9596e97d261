// GoogleTest with a QApplication on the offscreen platform.
#include <gtest/gtest.h>

#include <unistd.h>
#include <QApplication>
#include <cstdlib>

#include "kestro/widgets/CHtmlViewCtl.h"
#include "kestro/widgets/DialogUnits.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing tests returns before any Qt setup, so no application or web engine starts.
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    // Overwrite flag 0 keeps a platform already set in the environment; offscreen only fills the
    // gap.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Running as root, the web engine sandbox is turned off, again only if not already set.
    if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    CHtmlViewCtl::PrepareApplication();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kestro"));
    return RUN_ALL_TESTS();
}
