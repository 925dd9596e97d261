/*
 * Builds the template font with a list of substitute faces, and turns dialog units into pixels
 * from that font's metrics.
 */
#include "kestro/widgets/DialogUnits.h"

#include <QFontMetrics>
#include <QStringList>
#include <algorithm>

namespace kestro {

QFont TemplateFont(int pointSize) {
    static const QString kFace = QStringLiteral("ＭＳ Ｐゴシック");
    // The substitutions are registered once per process, on the first call, by this static
    // initialiser.
    static const bool substituted = [] {
        QFont::insertSubstitutions(
            kFace, QStringList{QStringLiteral("Noto Sans CJK JP"), QStringLiteral("Noto Sans JP"),
                               QStringLiteral("IPAPGothic"), QStringLiteral("Sans")});
        return true;
    }();
    (void)substituted;
    QFont font(kFace, pointSize);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

DialogUnits::DialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // Rounded average letter width: an advance of 364 for the 52 letters gives 364 / 26 = 14, then
    // (14 + 1) / 2 = 7 pixels; never below 1.
    m_baseX = std::max(1, (metrics.horizontalAdvance(alphabet) / 26 + 1) / 2);
    m_baseY = std::max(1, metrics.height());
}

// Rounds to the nearest pixel: with a base of 7, 10 units give (70 + 2) / 4 = 18 pixels.
int DialogUnits::X(int units) const { return (units * m_baseX + 2) / 4; }
int DialogUnits::Y(int units) const { return (units * m_baseY + 4) / 8; }

QRect DialogUnits::Rect(int x, int y, int width, int height) const {
    const int left = X(x), top = Y(y);
    // Width and height come from the rounded far edges, so rectangles that meet in units also meet
    // in pixels, with no gap or overlap from rounding.
    return QRect(left, top, X(x + width) - left, Y(y + height) - top);
}

QSize DialogUnits::Size(int width, int height) const { return QSize(X(width), Y(height)); }

}  // namespace kestro
