// The viewer's settings as a message window reads them, from a settings file of the test's own.
#include "talux/ViewerSettings.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QStandardPaths>

namespace {

TEST(ViewerSettings, Utf8IsOnUnlessTheSettingIsFalse) {
    QStandardPaths::setTestModeEnabled(true);  // never the user's own settings
    QSettings settings(QString::fromUtf8(talux::kSettingsOrganisation),
                       QString::fromUtf8(talux::kSettingsApplication));
    settings.remove(QStringLiteral("Settings/UTF8"));
    settings.sync();
    EXPECT_EQ(talux::ViewerSettings::Load().utf8, textcodec::Utf8Decoding::On);
    settings.setValue(QStringLiteral("Settings/UTF8"), false);
    settings.sync();
    EXPECT_EQ(talux::ViewerSettings::Load().utf8, textcodec::Utf8Decoding::Off);
    settings.setValue(QStringLiteral("Settings/UTF8"), true);
    settings.sync();
    EXPECT_EQ(talux::ViewerSettings::Load().utf8, textcodec::Utf8Decoding::On);
    settings.remove(QStringLiteral("Settings/UTF8"));
}

}  // namespace
