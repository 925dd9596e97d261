#include "talux/TaluxApp.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    CTaluxApp theApp;
    if (!theApp.InitInstance(QApplication::arguments().mid(1))) return theApp.GetExitCode();
    return QApplication::exec();
}
