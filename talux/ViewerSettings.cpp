/*
 * Reads and writes the viewer's settings under the organisation and application names the header
 * defines. Each call opens its own QSettings object.
 */
#include "talux/ViewerSettings.h"

#include <QSettings>

namespace talux {

ViewerSettings ViewerSettings::Load() {
    QSettings settings(QString::fromUtf8(kSettingsOrganisation),
                       QString::fromUtf8(kSettingsApplication));
    ViewerSettings loaded;
    // A missing key reads as true, so only a stored false turns decoding off.
    loaded.utf8 = settings.value(QStringLiteral("Settings/UTF8"), true).toBool()
                      ? textcodec::Utf8Decoding::On
                      : textcodec::Utf8Decoding::Off;
    // A missing key gives a default QSize, whose width and height are -1, so it is not valid.
    loaded.messageWindowSize =
        settings.value(QStringLiteral("Settings/MessageWindowSize")).toSize();
    return loaded;
}

void ViewerSettings::SaveMessageWindowSize(const QSize& size) {
    QSettings settings(QString::fromUtf8(kSettingsOrganisation),
                       QString::fromUtf8(kSettingsApplication));
    settings.setValue(QStringLiteral("Settings/MessageWindowSize"), size);
}

}  // namespace talux
