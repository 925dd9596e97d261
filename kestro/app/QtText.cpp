/*
 * Converts between Shift-JIS bytes and QString through the platform layer, and gives the
 * application caption and a modal warning box that uses it.
 */
#include "kestro/app/QtText.h"

#include <QMessageBox>

#include "platform/qt/SjisText.h"

namespace kestro {

QString FromSjis(const std::string& sjis)
{
    return platform::qt::SjisToQString(sjis);
}

std::string ToSjis(const QString& text, bool* lossless)
{
    bool lossy = false;
    std::string out = platform::qt::QStringToSjis(text, &lossy);
    // lossless may be null; only when it is given does it receive the inverted lossy flag.
    if (lossless)
        *lossless = !lossy;
    return out;
}

QString AppTitle()
{
    return QStringLiteral("kestro");
}

void ShowMessage(QWidget* parent, const QString& text)
{
    QMessageBox box(QMessageBox::Warning, AppTitle(), text, QMessageBox::Ok, parent);
    box.exec();
}

}  // namespace kestro
