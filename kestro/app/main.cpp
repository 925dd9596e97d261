#include "kestro/app/CHtmlViewCtl.h"
#include "kestro/app/CKestroApp.h"

int main(int argc, char** argv)
{
    CHtmlViewCtl::PrepareApplication();
    CKestroApp app(argc, argv);
    return app.InitInstance() ? app.exec() : 0;
}
