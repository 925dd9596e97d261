#include "platform/qt/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace platform::qt {

QList<QTranslator*> InstallQtJapanese() {
    QList<QTranslator*> installed;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return installed;
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    const QLocale japanese(QLocale::Japanese, QLocale::Japan);
    // "qt" is the catalogue that gathers every Qt module's texts, "qtbase" among them; where only
    // "qtbase" is installed, that one holds the widgets' texts.
    for (const char* name : {"qt", "qtbase"}) {
        auto* translator = new QTranslator(app);
        if (translator->load(japanese, QString::fromLatin1(name), QStringLiteral("_"), folder) &&
            QCoreApplication::installTranslator(translator)) {
            installed.append(translator);
            break;
        }
        delete translator;
    }
    return installed;
}

}  // namespace platform::qt
