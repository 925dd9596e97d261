#include <gtest/gtest.h>
#include <QApplication>
#include <QSettings>
#include <cstdlib>
#include <QStandardPaths>

#include "talux/ViewerSettings.h"

int main(int argc, char** argv) {
    // The widget tests run without a display, also when ctest lists them.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // A home of this process's own: the suites run side by side, and the test-mode settings file
    // under the home would otherwise be shared by all of them.
    char home[] = "/tmp/talux-tests-XXXXXX";
    if (mkdtemp(home)) qputenv("HOME", home);
    QApplication app(argc, argv);
    // The viewer's settings (the message window keeps its size there) are the tests' own, never
    // the user's.
    QStandardPaths::setTestModeEnabled(true);
    ::testing::InitGoogleTest(&argc, argv);
    // Every test starts with the message window's first size: none kept from a test before.
    struct ForgetKeptSize : ::testing::EmptyTestEventListener {
        void OnTestStart(const ::testing::TestInfo&) override {
            QSettings(QString::fromUtf8(talux::kSettingsOrganisation),
                      QString::fromUtf8(talux::kSettingsApplication))
                .remove(QStringLiteral("Settings/MessageWindowSize"));
        }
    };
    ::testing::UnitTest::GetInstance()->listeners().Append(new ForgetKeptSize);
    return RUN_ALL_TESTS();
}
