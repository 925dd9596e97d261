/*
 * Prints the answer to a command-line query and exits without a window; otherwise prepares the web
 * view, creates the application and runs its event loop.
 */
#include "kestro/widgets/CHtmlViewCtl.h"
#include "kestro/app/CKestroApp.h"
#include "kestro/app/CommandLine.h"
#include "kestro/app/HomeWorkFolder.h"
#include "platform/qt/InfoOptions.h"
#include "platform/qt/QtTranslations.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (const auto answer = kestro::CommandLineAnswer(platform::qt::ArgumentList(argc, argv))) {
        std::fputs(answer->toLocal8Bit().constData(), stdout);
        return 0;
    }
    CHtmlViewCtl::PrepareApplication();
    CKestroApp app(argc, argv);
    platform::qt::InstallQtJapanese();
    // Started from the desktop menu: work in ~/kestro, not in the desktop's folder.
    if (CKestroApp::arguments().mid(1) == QStringList{QString::fromLatin1(kestro::kHomeSwitch)})
        kestro::EnterWorkFolder(kestro::HomeWorkFolder());
    // A failed InitInstance ends the program with 0, without entering the loop.
    return app.InitInstance() ? app.exec() : 0;
}
