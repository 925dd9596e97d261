#pragma once
// The program's icons, drawn here: 128 the application (a ruled notebook page lettered NEWS NET),
// 138 to 145 the header tree's images.
#include <QIcon>
#include <QPixmap>

namespace kestro {

QIcon AppIcon();

// Header tree image k (0 to 7) is icon 138 + k, 16 x 16.
QPixmap HeaderImage(int index);

// An icon showing image normal, and image selected while its item is selected.
QIcon HeaderIcon(int normal, int selected);

}  // namespace kestro
