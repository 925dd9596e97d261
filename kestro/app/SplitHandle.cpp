/*
 * Turns left-button presses and drags on a thin widget into Pressed and Dragged signals, with the
 * split cursor for its orientation and no keyboard focus.
 */
#include "kestro/app/SplitHandle.h"

#include <QMouseEvent>

CSplitHandle::CSplitHandle(Qt::Orientation orientation, QWidget* parent)
    : QWidget(parent), m_orientation(orientation) {
    setCursor(orientation == Qt::Horizontal ? Qt::SplitHCursor : Qt::SplitVCursor);
    setFocusPolicy(Qt::NoFocus);
}

void CSplitHandle::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    m_pressed = event->globalPosition().toPoint();
    emit Pressed();
}

void CSplitHandle::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) return;
    // The offset is measured in global coordinates from the press, so it stays right while the
    // handle itself moves: 30 px right of the press gives 30.
    const QPoint moved = event->globalPosition().toPoint() - m_pressed;
    emit Dragged(m_orientation == Qt::Horizontal ? moved.x() : moved.y());
}
