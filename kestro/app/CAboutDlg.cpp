/*
 * Builds the fixed-size version dialog: the application icon, the version text and one default
 * button that accepts. Every position is given in dialog units, and du reads the dialog's font
 * after SetUpTemplateDialog, so the geometry follows the font that call leaves.
 */
#include "kestro/app/CAboutDlg.h"

#include <QLabel>
#include <QPushButton>

#include "kestro/widgets/DialogTemplate.h"
#include "kestro/widgets/DialogUnits.h"
#include "kestro/widgets/Icons.h"

using namespace kestro;

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("aboutDialog"));
    SetUpTemplateDialog(this, QStringLiteral("KESTROのﾊﾞｰｼﾞｮﾝ情報"), 9);
    const DialogUnits du(font());
    // The size is in dialog units too, so it scales with the font along with the controls.
    setFixedSize(du.Size(235, 55));

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("ctl128"));
    icon->setPixmap(AppIcon().pixmap(32, 32));
    icon->setGeometry(du.Rect(11, 17, 20, 20));

    auto* version = new QLabel(QStringLiteral("KESTRO Version 1.01"), this);
    version->setObjectName(QStringLiteral("ctl-1"));
    version->setGeometry(du.Rect(40, 18, 119, 8));

    auto* ok = new QPushButton(QStringLiteral("戻る"), this);
    ok->setObjectName(QStringLiteral("ctl1"));
    ok->setDefault(true);
    ok->setGeometry(du.Rect(178, 7, 50, 14));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    AtFirstShow(this, {});
}
