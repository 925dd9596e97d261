/*
 * Sets up the frame, font and caption of template dialogs, and puts off centring and
 * initialisation to a dialog's first show through a one-shot event filter that the window owns and
 * that deletes itself once it has run.
 */
#include "kestro/widgets/DialogTemplate.h"

#include <QDialog>
#include <QEvent>
#include <utility>

#include "kestro/widgets/DialogUnits.h"

namespace kestro {
namespace {

// Watches its window for the first show event.
class CFirstShowFilter : public QObject {
public:
    CFirstShowFilter(QWidget* window, std::function<void()> init)
        : QObject(window), m_window(window), m_init(std::move(init)) {}

    // Only the Show event of the watched window is handled; the filter removes itself first, so
    // later shows reach the window untouched.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != m_window || event->type() != QEvent::Show) return false;
        m_window->removeEventFilter(this);
        // The window's own show handling first (a dialog places itself there), then ours.
        static_cast<QObject*>(m_window)->event(event);
        CentreOnParent(m_window);
        if (m_init) m_init();
        // deleteLater instead of delete, because the filter is still running its own eventFilter
        // call.
        deleteLater();
        // The window has already handled the event by the direct call above, so returning true
        // keeps it from being delivered a second time.
        return true;
    }

private:
    QWidget* m_window;
    std::function<void()> m_init;
};

}  // namespace

void SetUpTemplateDialog(QDialog* dialog, const QString& caption, int pointSize) {
    dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    dialog->setFont(TemplateFont(pointSize));
    dialog->setWindowTitle(caption);
}

void CentreOnParent(QWidget* window) {
    if (const QWidget* parent = window->parentWidget())
        window->move(parent->frameGeometry().center() - window->rect().center());
}

void AtFirstShow(QWidget* window, std::function<void()> init) {
    window->installEventFilter(new CFirstShowFilter(window, std::move(init)));
}

}  // namespace kestro
