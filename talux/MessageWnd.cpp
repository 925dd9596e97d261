#include "talux/MessageWnd.h"

#include "platform/qt/SjisText.h"
#include "talux/MessageText.h"
#include "talux/OuterGeometry.h"
#include "talux/TaluxApp.h"
#include "talux/ViewerSettings.h"

#include <QFile>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QTextLayout>
#include <QTimer>
#include <QWheelEvent>
#include <QKeyEvent>

#include <algorithm>
#include <new>
#include <stdexcept>
#include <system_error>

namespace {
constexpr int kWheelNotch = 120;
const QRect kWindowRect(0, 0, 600, 300);  // outer rectangle, frame included
const QSize kMinimumSize(120, 60);        // the least a kept size may give
const char* const kReadFailed = "ファイルの読み込みに失敗しました";

// The first outer rectangle: kWindowRect, or the size the user left the window at.
QRect FirstRect() {
    const QSize kept = talux::ViewerSettings::Load().messageWindowSize;
    if (!kept.isValid()) return kWindowRect;
    return QRect(kWindowRect.topLeft(),
                 kept.expandedTo(kMinimumSize).boundedTo(QSize(16384, 16384)));
}
}  // namespace

CMessageWnd::CMessageWnd(const QString& strPath, QWidget* pOwner)
    : QWidget(pOwner, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      m_strPath(strPath),
      m_pathFile(QFile::encodeName(strPath).toStdString()) {
    setObjectName(QStringLiteral("MessageWnd"));
    // "[*]" in a title is Qt's placeholder for the modified mark; doubled it shows as itself.
    setWindowTitle(QString(strPath).replace(QStringLiteral("[*]"), QStringLiteral("[*][*]")));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::ArrowCursor);
    // The frame can be dragged to any size: the text takes the whole window.
    setMinimumSize(kMinimumSize);
    setFocusPolicy(Qt::StrongFocus);
    // Scroll bar values are text lines: the value is the line at the top.
    m_pScrollBar = new QScrollBar(Qt::Vertical, this);
    m_pScrollBar->setObjectName(QStringLiteral("ScrollBar"));
    m_pScrollBar->setFocusPolicy(Qt::NoFocus);
    m_pScrollBar->setRange(0, 0);
    m_pScrollBar->installEventFilter(this);  // the wheel pages over the bar as over the text
    connect(m_pScrollBar, &QScrollBar::valueChanged, this, [this](int value) {
        if (value < 0 || static_cast<std::size_t>(value) >= m_lineStarts.size()) return;
        if (LineIndex(m_nTopOffset) == value) return;
        m_nTopOffset = m_lineStarts[static_cast<std::size_t>(value)];
        update();
    });
    m_firstRect = FirstRect();
    setGeometry(m_firstRect);
}

void CMessageWnd::showEvent(QShowEvent* pEvent) {
    QWidget::showEvent(pEvent);
    if (!m_bPlaced) {
        talux::SetOuterGeometry(this, m_firstRect);
        m_bPlaced = true;
    }
}

void CMessageWnd::Load() {
    m_bLoadTried = true;
    std::string text;
    bool bRead = false;
    std::error_code ec;
    // Only a regular file is read: opening a named pipe waits for a writer, and a device may
    // never end.
    if (std::filesystem::is_regular_file(m_pathFile, ec)) {
        try {
            bRead = talux::LoadMessageText(m_pathFile, text, talux::ViewerSettings::Load().utf8);
        } catch (const std::bad_alloc&) {
            bRead = false;  // too big for memory
        } catch (const std::length_error&) {
            bRead = false;
        }
    }
    if (!bRead) {
        // Reported after this paint: a modal box inside a paint would paint again beneath it.
        QPointer<CMessageWnd> self(this);
        QTimer::singleShot(0, this, [self] {
            if (!self) return;
            QMessageBox box(QMessageBox::NoIcon, QStringLiteral("TALUX"),
                            QString::fromUtf8(kReadFailed), QMessageBox::Ok, self);
            box.exec();
        });
        return;
    }
    m_strText = std::move(text);
    m_nTopOffset = 0;
    m_lineStarts.clear();
    for (std::size_t pos = 0; pos < m_strText.size(); pos = LineAt(pos).next)
        m_lineStarts.push_back(pos);
    m_bLoaded = true;
    UpdateScrollBar();
}

int CMessageWnd::TextWidth() const { return std::max(1, width() - m_pScrollBar->width()); }

int CMessageWnd::LineIndex(std::size_t offset) const {
    const auto at = std::upper_bound(m_lineStarts.begin(), m_lineStarts.end(), offset);
    return at == m_lineStarts.begin() ? 0 : static_cast<int>(at - m_lineStarts.begin() - 1);
}

void CMessageWnd::UpdateScrollBar() {
    const int last = m_lineStarts.empty() ? 0 : LineIndex(LastPageTop());
    const QSignalBlocker blocker(m_pScrollBar);
    m_pScrollBar->setRange(0, last);
    m_pScrollBar->setPageStep(std::max(1, ShownDisplayLines()));
    m_pScrollBar->setValue(std::min(LineIndex(m_nTopOffset), last));
}

void CMessageWnd::ScrollTo(std::size_t top) {
    if (top == m_nTopOffset) return;
    m_nTopOffset = top;
    const QSignalBlocker blocker(m_pScrollBar);
    m_pScrollBar->setValue(LineIndex(top));
    update();
}

void CMessageWnd::paintEvent(QPaintEvent*) {
    if (!m_bLoaded && !m_bLoadTried) Load();
    QPainter painter(this);
    painter.fillRect(QRect(0, 0, frameGeometry().width(), frameGeometry().height()), Qt::white);
    if (m_bLoaded) DrawText(painter, QRect(0, 0, TextWidth(), frameGeometry().height()));
}

QTextOption CMessageWnd::LayoutOption() const {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTabStopDistance(8 * QFontMetrics(font()).averageCharWidth());
    return option;
}

CMessageWnd::Line CMessageWnd::LineAt(std::size_t pos) const {
    Line line{pos, m_strText.find('\n', pos), m_strText.size()};
    if (line.end == std::string::npos)
        line.end = m_strText.size();
    else
        line.next = line.end + 1;
    if (line.end > pos && m_strText[line.end - 1] == '\r') --line.end;
    return line;
}

// Lays out text lines from the top offset until the page is full; what lies below the window
// is never laid out, so a long file paints as fast as a short one.
void CMessageWnd::DrawText(QPainter& painter, const QRect& rect) const {
    const QFontMetrics fm(font());
    const QTextOption option = LayoutOption();
    painter.setPen(Qt::black);

    qreal y = rect.top();
    std::size_t pos = m_nTopOffset;
    while (pos < m_strText.size() && y < rect.bottom()) {
        const Line line = LineAt(pos);
        const QString text = platform::qt::SjisToQString(line.Text(m_strText));
        if (text.isEmpty()) {
            y += fm.height();
        } else {
            QTextLayout layout(text, font());
            layout.setTextOption(option);
            layout.beginLayout();
            // Every display line is one font height, whatever fallback font draws its glyphs,
            // so that a page holds exactly the lines the wheel steps by.
            for (QTextLine tl = layout.createLine(); tl.isValid(); tl = layout.createLine()) {
                tl.setLineWidth(rect.width());
                tl.setPosition(QPointF(0, y));
                y += fm.height();
                if (y >= rect.bottom()) break;
            }
            layout.endLayout();
            layout.draw(&painter, QPointF(rect.left(), 0));
        }
        pos = line.next;
    }
}

int CMessageWnd::DisplayLines(const Line& line) const {
    const QString text = platform::qt::SjisToQString(line.Text(m_strText));
    if (text.isEmpty()) return 1;
    QTextLayout layout(text, font());
    layout.setTextOption(LayoutOption());
    layout.beginLayout();
    int count = 0;
    for (QTextLine tl = layout.createLine(); tl.isValid(); tl = layout.createLine()) {
        tl.setLineWidth(TextWidth());
        ++count;
    }
    layout.endLayout();
    return count;
}

int CMessageWnd::ShownDisplayLines() const {
    return height() / std::max(1, QFontMetrics(font()).height());
}

// A page forward starts with the first text line that was not wholly shown, and no further than
// the last page. A text line taller than the window is passed over as one page.
std::size_t CMessageWnd::PageForward(std::size_t top) const {
    const int shown = ShownDisplayLines();
    int used = 0;
    std::size_t next = m_strText.size();
    for (std::size_t pos = top; pos < m_strText.size();) {
        const Line line = LineAt(pos);
        used += DisplayLines(line);
        if (used > shown) {
            next = pos == top ? line.next : pos;
            break;
        }
        pos = line.next;
    }
    return std::max(top, std::min(next, LastPageTop()));
}

std::size_t CMessageWnd::LastPageTop() const {
    const int shown = ShownDisplayLines();
    int used = 0;
    for (std::size_t pos = m_strText.size(); pos > 0;) {
        const std::size_t previous = talux::LinesBack(m_strText, pos, 1);
        used += DisplayLines(LineAt(previous));
        if (used > shown) return pos == m_strText.size() ? previous : pos;
        pos = previous;
    }
    return 0;
}

// A page back ends just above the top: as many text lines as the window shows wholly.
std::size_t CMessageWnd::PageBack(std::size_t top) const {
    const int shown = ShownDisplayLines();
    int used = 0;
    for (std::size_t pos = top; pos > 0;) {
        const std::size_t previous = talux::LinesBack(m_strText, pos, 1);
        used += DisplayLines(LineAt(previous));
        if (used > shown) return pos == top ? previous : pos;
        pos = previous;
    }
    return 0;
}

void CMessageWnd::moveEvent(QMoveEvent* pEvent) {
    QWidget::moveEvent(pEvent);
    update();
}

void CMessageWnd::resizeEvent(QResizeEvent* pEvent) {
    QWidget::resizeEvent(pEvent);
    const int barWidth = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    m_pScrollBar->setGeometry(width() - barWidth, 0, barWidth, height());
    if (m_bLoaded) {
        UpdateScrollBar();
        // Grown: the last page is now shorter, and the window shows no blank page below it.
        ScrollTo(std::min(m_nTopOffset, LastPageTop()));
    }
    update();
}

CMessageWnd::~CMessageWnd() { KeepSize(); }

void CMessageWnd::hideEvent(QHideEvent* pEvent) {
    KeepSize();
    QWidget::hideEvent(pEvent);
}

// The size the user gave the window (closed, or replaced by the next one) is kept for the next.
void CMessageWnd::KeepSize() {
    if (!m_bPlaced || !isVisible()) return;
    const QSize size = frameGeometry().size();
    if (size != m_firstRect.size()) talux::ViewerSettings::SaveMessageWindowSize(size);
}

void CMessageWnd::wheelEvent(QWheelEvent* pEvent) {
    if (pEvent->modifiers() != Qt::NoModifier || pEvent->buttons() != Qt::NoButton) {
        m_nWheelDelta = 0;
        QWidget::wheelEvent(pEvent);
        return;
    }
    const int delta = pEvent->angleDelta().y();
    if ((delta > 0 && m_nWheelDelta < 0) || (delta < 0 && m_nWheelDelta > 0))
        m_nWheelDelta = 0;  // turned the other way: start a new notch
    m_nWheelDelta += delta;
    bool bMoved = false;
    std::size_t top = m_nTopOffset;
    while (m_nWheelDelta <= -kWheelNotch) {  // toward the user: forward
        m_nWheelDelta += kWheelNotch;
        top = PageForward(top);
    }
    while (m_nWheelDelta >= kWheelNotch) {  // away from the user: back
        m_nWheelDelta -= kWheelNotch;
        if (top > 0) top = PageBack(top);
    }
    ScrollTo(top);
    pEvent->accept();
}

void CMessageWnd::keyPressEvent(QKeyEvent* pEvent) {
    const Qt::KeyboardModifiers modifiers = pEvent->modifiers() & ~Qt::KeypadModifier;
    const bool bShift = modifiers == Qt::ShiftModifier;
    if (!m_bLoaded || (modifiers != Qt::NoModifier && !(bShift && pEvent->key() == Qt::Key_Space))) {
        QWidget::keyPressEvent(pEvent);
        return;
    }
    const std::size_t top = m_nTopOffset;
    switch (pEvent->key()) {
    case Qt::Key_PageDown:
        ScrollTo(PageForward(top));
        break;
    case Qt::Key_Space:
        ScrollTo(bShift ? PageBack(top) : PageForward(top));
        break;
    case Qt::Key_PageUp:
        ScrollTo(PageBack(top));
        break;
    case Qt::Key_Down:
        ScrollTo(std::max(top, std::min(LineAt(top).next, LastPageTop())));
        break;
    case Qt::Key_Up:
        ScrollTo(talux::LinesBack(m_strText, top, 1));
        break;
    case Qt::Key_Home:
        ScrollTo(0);
        break;
    case Qt::Key_End:
        ScrollTo(std::max(top, LastPageTop()));
        break;
    default:
        QWidget::keyPressEvent(pEvent);
        return;
    }
    pEvent->accept();
}

bool CMessageWnd::eventFilter(QObject* pWatched, QEvent* pEvent) {
    if (pWatched == m_pScrollBar && pEvent->type() == QEvent::Wheel) {
        wheelEvent(static_cast<QWheelEvent*>(pEvent));
        return true;
    }
    return QWidget::eventFilter(pWatched, pEvent);
}

void CMessageWnd::mousePressEvent(QMouseEvent* pEvent) {
    if (pEvent->button() == Qt::RightButton) ScrollTo(0);
    QWidget::mousePressEvent(pEvent);
}
