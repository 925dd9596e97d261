#include "kestro/app/CKestroApp.h"

#include "kestro/app/CKestroDlg.h"
#include "kestro/app/CommandLine.h"
#include "kestro/widgets/DialogUnits.h"
#include "kestro/widgets/Icons.h"
#include "kestro/widgets/QtText.h"
#include "platform/Paths.h"

#include <filesystem>
#include <system_error>

CKestroApp::CKestroApp(int& argc, char** argv) : QApplication(argc, argv) {
    // The name only: a display name would be appended to every window's title on the desktop.
    // Message boxes still carry it as their caption (applicationDisplayName() falls back to it).
    setApplicationName(kestro::AppTitle());
    setApplicationVersion(QString::fromLatin1(kestro::kVersion));
    // The desktop entry (org.kestro.Kestro.desktop) gives the desktop the window's icon and name.
    setDesktopFileName(QStringLiteral("org.kestro.Kestro"));
    setWindowIcon(kestro::AppIcon());
    setFont(kestro::TemplateFont(10));
}

bool CKestroApp::InitInstance() {
    RunMainWindow();
    return false;
}

void CKestroApp::RunMainWindow() {
    {
        CKestroDlg dlg;
        dlg.exec();
    }
    // The part files of the last article shown are of no use to anyone once the program ends.
    std::error_code ec;
    std::filesystem::remove_all(platform::PartFolder(), ec);
}
