#include "kestro/widgets/CHtmlViewCtl.h"
#include "kestro/app/CKestroApp.h"
#include "kestro/app/HomeWorkFolder.h"

int main(int argc, char** argv) {
    CHtmlViewCtl::PrepareApplication();
    CKestroApp app(argc, argv);
    // Started from the desktop menu: work in ~/kestro, not in the desktop's folder.
    if (CKestroApp::arguments().mid(1) == QStringList{QString::fromLatin1(kestro::kHomeSwitch)})
        kestro::EnterWorkFolder(kestro::HomeWorkFolder());
    return app.InitInstance() ? app.exec() : 0;
}
