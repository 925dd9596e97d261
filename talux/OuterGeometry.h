#pragma once
#include <QRect>
#include <QWidget>
#include <QWindow>

namespace talux {

// Places a top-level window so that its outer rectangle, frame and caption included, is outer.
// The frame's size is known once the window has been created.
inline void SetOuterGeometry(QWidget* pWindow, const QRect& outer) {
    const QWindow* pHandle = pWindow->windowHandle();
    const QMargins frame = pHandle ? pHandle->frameMargins() : QMargins();
    pWindow->setGeometry(outer.marginsRemoved(frame));
}

}  // namespace talux
