#pragma once
// A dialog that grows from its template size: the template size becomes the smallest, and the
// room the dialog grows by goes to the controls named here (the body, the tree); every control
// keeps its place relative to the corner it is tied to.
//
//   MakeGrowing(this, {{m_edtBody, kWiden | kHeighten}, {m_btnOK, kMoveRight},
//                      {m_stcStatus, kMoveDown | kWiden}});
#include <QRect>
#include <QSize>
#include <utility>
#include <vector>

class QWidget;

namespace kestro {

enum GrowFlag : unsigned {
    kMoveRight = 1,  // as far from the right edge as on the template
    kMoveDown = 2,   // as far from the bottom edge
    kWiden = 4,      // the right edge as far from the window's right edge
    kHeighten = 8,   // the bottom edge as far from the window's bottom edge
};

// The rectangle of a control placed at r on the template, in a window grown by growth.
QRect GrowRect(const QRect& r, unsigned flags, QSize growth);

// Makes window resizable from its present (template) size up, the controls following their
// flags on every size change; controls not named stay where the template put them.
void MakeGrowing(QWidget* window, const std::vector<std::pair<QWidget*, unsigned>>& controls);

}  // namespace kestro
