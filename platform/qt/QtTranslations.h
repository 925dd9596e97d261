#pragma once
// The texts Qt draws itself (the buttons of message boxes, file dialogs, the context menus of
// text fields) in Japanese, from Qt's own translations as the system installs them.
#include <QList>

class QTranslator;

namespace platform::qt {

// Installs Qt's Japanese translations in the running application and returns the translators
// (owned by the application); none when they are not installed, and Qt keeps its English.
QList<QTranslator*> InstallQtJapanese();

}  // namespace platform::qt
