/*
 * Lets a window grow beyond its template size: an event filter records each named control's
 * template rectangle and, on every resize, places the controls again from those rectangles using
 * the window's growth over the template size.
 */
#include "kestro/widgets/GrowingDialog.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <algorithm>

namespace kestro {

QRect GrowRect(const QRect& r, unsigned flags, QSize growth) {
    // Negative growth counts as none, so controls never shrink below their template rectangle or
    // move left or up from it.
    const int gw = std::max(0, growth.width());
    const int gh = std::max(0, growth.height());
    QRect out = r;
    if (flags & kMoveRight) out.translate(gw, 0);
    if (flags & kMoveDown) out.translate(0, gh);
    // Example: r = (10, 20, 100, 30), growth (40, 0) and kWiden give (10, 20, 140, 30).
    if (flags & kWiden) out.setWidth(out.width() + gw);
    if (flags & kHeighten) out.setHeight(out.height() + gh);
    return out;
}

namespace {

class CGrowFilter : public QObject {
public:
    CGrowFilter(QWidget* window, const std::vector<std::pair<QWidget*, unsigned>>& controls)
        : QObject(window), m_window(window), m_template(window->size()) {
        for (const auto& [widget, flags] : controls)
            m_controls.push_back({widget, widget->geometry(), flags});
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_window && event->type() == QEvent::Resize) {
            // Each resize works from the stored template rectangles and not from the current
            // geometry, so repeated resizes add no error.
            const QSize growth = m_window->size() - m_template;
            for (const Control& c : m_controls)
                if (c.widget) c.widget->setGeometry(GrowRect(c.rect, c.flags, growth));
        }
        // Returns false so the window still handles its own resize.
        return false;
    }

private:
    struct Control {
        QPointer<QWidget> widget;
        QRect rect;
        unsigned flags;
    };
    QWidget* m_window;
    QSize m_template;
    std::vector<Control> m_controls;
};

}  // namespace

void MakeGrowing(QWidget* window, const std::vector<std::pair<QWidget*, unsigned>>& controls) {
    // The present size is taken as the template, and the filter records control geometries at the
    // same moment, so call this after the controls are placed.
    window->setMinimumSize(window->size());
    window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    window->installEventFilter(new CGrowFilter(window, controls));
}

}  // namespace kestro
