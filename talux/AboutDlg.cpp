/*
 * Builds the fixed-size About box by placing an icon, one text label and a default OK button at
 * positions given in dialog units, turned into pixels from the metrics of the dialog's own font.
 */
#include "talux/AboutDlg.h"

#include <QFontMetrics>
#include <QIcon>
#include <QLabel>
#include <QPushButton>

namespace {
// Dialog units of the template's font to pixels.
QRect DialogRect(const QFontMetrics& fm, int x, int y, int cx, int cy) {
    // The average advance of the 52 Latin letters, truncated, is the horizontal base; x dialog
    // units are x*baseX/4 pixels and y units y*baseY/8.
    const int baseX = fm.horizontalAdvance(
                          QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) /
                      52;
    const int baseY = fm.height();
    // With baseX 7 and baseY 16, the OK button's (178, 7, 50, 14) becomes (311, 14, 87, 28), each
    // product divided with truncation.
    return QRect(x * baseX / 4, y * baseY / 8, cx * baseX / 4, cy * baseY / 8);
}
}  // namespace

CAboutDlg::CAboutDlg(QWidget* pParent) : QDialog(pParent) {
    setObjectName(QStringLiteral("dlg100"));
    setWindowTitle(QString::fromUtf8("TALUXのﾊﾞｰｼﾞｮﾝ情報"));
    QFont font(QStringLiteral("Noto Sans CJK JP"));
    font.setPointSize(9);
    setFont(font);
    const QFontMetrics fm(font);

    auto* pIcon = new QLabel(this);
    pIcon->setObjectName(QStringLiteral("ctl-1"));
    pIcon->setPixmap(QIcon(QStringLiteral(":/talux/talux-256.png")).pixmap(32, 32));
    pIcon->setGeometry(DialogRect(fm, 11, 17, 20, 20));

    auto* pText = new QLabel(QStringLiteral("Talux Reader (Single Version) Ver 1.0"), this);
    pText->setObjectName(QStringLiteral("ctl-1"));
    pText->setGeometry(DialogRect(fm, 40, 10, 119, 8));

    auto* pOk = new QPushButton(QStringLiteral("OK"), this);
    pOk->setObjectName(QStringLiteral("ctl1"));
    pOk->setDefault(true);
    pOk->setGeometry(DialogRect(fm, 178, 7, 50, 14));
    connect(pOk, &QPushButton::clicked, this, &QDialog::accept);

    // Only the size of the 235 by 55 unit rectangle is used, and the user cannot resize the box.
    setFixedSize(DialogRect(fm, 0, 0, 235, 55).size());
}
