#pragma once
// A splitter's handle between two panes of the main window: dragged with the mouse, it reports
// how far it was pulled since the press; the window moves the panes.
#include <QPoint>
#include <QWidget>

class CSplitHandle : public QWidget {
    Q_OBJECT
public:
    CSplitHandle(Qt::Orientation orientation, QWidget* parent);

signals:
    // The handle was pulled by offset (pixels, in the direction it moves in) since the press.
    void Dragged(int offset);
    void Pressed();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    Qt::Orientation m_orientation;
    QPoint m_pressed;
};
