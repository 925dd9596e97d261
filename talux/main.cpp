/*
 * When the command line asks for an answer instead of a window, prints that answer and exits with
 * 0 before any QApplication exists. Otherwise it runs the Qt viewer in Japanese.
 */
#include "platform/qt/InfoOptions.h"
#include "platform/qt/QtTranslations.h"
#include "talux/TaluxApp.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char* argv[]) {
    if (const auto answer = CTaluxApp::CommandLineAnswer(platform::qt::ArgumentList(argc, argv))) {
        std::fputs(answer->toLocal8Bit().constData(), stdout);
        return 0;
    }
    QApplication app(argc, argv);
    platform::qt::InstallQtJapanese();
    CTaluxApp theApp;
    // Passes the arguments after the program name. A failed start returns the app's own exit code
    // without entering the event loop.
    if (!theApp.InitInstance(QApplication::arguments().mid(1))) return theApp.GetExitCode();
    return QApplication::exec();
}
