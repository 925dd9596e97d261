#pragma once
// The viewer's settings (QSettings under its organisation and application names): the one place
// that names the settings file and the settings a message window reads.
#include <QSize>

#include "textcodec/Utf8.h"

namespace talux {

inline constexpr const char* kSettingsOrganisation = "Local AppWizard-Generated Applications";
inline constexpr const char* kSettingsApplication = "TALUX";

// What a message window reads when it loads a message, and the size it keeps.
struct ViewerSettings {
    // Whether encoded words and text bodies in UTF-8 are decoded: "Settings/UTF8", on unless it
    // is false.
    textcodec::Utf8Decoding utf8 = textcodec::Utf8Decoding::On;
    // The message window's outer size as the user left it: "Settings/MessageWindowSize"; not
    // valid when none was kept (the window then takes its first size).
    QSize messageWindowSize;

    static ViewerSettings Load();
    static void SaveMessageWindowSize(const QSize& size);
};

}  // namespace talux
