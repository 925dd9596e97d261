#pragma once
// Dialog templates are laid out in dialog units: a quarter of the font's average character
// width across, an eighth of its height down.
#include <QFont>
#include <QRect>
#include <QSize>

namespace kestro {

// The face the templates name ("ＭＳ Ｐゴシック") at the given size; substituted by an installed
// Japanese gothic face.
QFont TemplateFont(int pointSize);

class DialogUnits {
public:
    explicit DialogUnits(const QFont& font);
    QRect Rect(int x, int y, int width, int height) const;
    QSize Size(int width, int height) const;
    int X(int units) const;
    int Y(int units) const;

private:
    int m_baseX;
    int m_baseY;
};

}  // namespace kestro
