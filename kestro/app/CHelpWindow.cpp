/*
 * Opens the built-in HTML manual from the Qt resource file in a text browser. The browser fills a
 * separate top-level window with no margins, sized in dialog units of the 10-point template font.
 */
#include "kestro/app/CHelpWindow.h"

#include <QTextBrowser>
#include <QVBoxLayout>

#include "kestro/widgets/DialogUnits.h"
#include "kestro/widgets/Icons.h"

using namespace kestro;

CHelpWindow::CHelpWindow(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("helpWindow"));
    // Qt::Window turns it into its own top-level window instead of a dialog over its parent.
    setWindowFlags(Qt::Window);
    setWindowTitle(QStringLiteral("kestro ヘルプ"));
    setWindowIcon(AppIcon());
    setFont(TemplateFont(10));
    auto* browser = new QTextBrowser(this);
    browser->setObjectName(QStringLiteral("helpBrowser"));
    // Links are not handed to the desktop; clicks navigate inside the browser.
    browser->setOpenExternalLinks(false);
    browser->setSource(QUrl(QStringLiteral("qrc:/kestro/help/kestro.htm")));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser);
    const DialogUnits du(font());
    resize(du.Size(300, 260));
}
