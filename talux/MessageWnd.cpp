#include "talux/MessageWnd.h"

#include "platform/qt/SjisText.h"
#include "talux/MessageText.h"
#include "talux/OuterGeometry.h"

#include <QFile>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QTextLayout>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>

int CMessageWnd::s_nLinesPerPage = 1;

namespace {
constexpr int kWheelNotch = 120;
const QRect kWindowRect(0, 0, 600, 300);  // outer rectangle, frame included
const char* const kReadFailed = "ファイルの読み込みに失敗しました";
}  // namespace

CMessageWnd::CMessageWnd(const QString& strPath, QWidget* pOwner)
    : QWidget(pOwner, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      m_strPath(strPath),
      m_pathFile(QFile::encodeName(strPath).toStdString())
{
    setObjectName(QStringLiteral("MessageWnd"));
    // "[*]" in a title is Qt's placeholder for the modified mark; doubled it shows as itself.
    setWindowTitle(QString(strPath).replace(QStringLiteral("[*]"), QStringLiteral("[*][*]")));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::ArrowCursor);
    setGeometry(kWindowRect);
}

void CMessageWnd::showEvent(QShowEvent* pEvent)
{
    QWidget::showEvent(pEvent);
    if (!m_bPlaced) {
        m_bPlaced = true;
        talux::SetOuterGeometry(this, kWindowRect);
    }
}

void CMessageWnd::Load()
{
    m_bLoadTried = true;
    std::string text;
    if (!talux::LoadMessageText(m_pathFile, text)) {
        // Reported after this paint: a modal box inside a paint would paint again beneath it.
        QPointer<CMessageWnd> self(this);
        QTimer::singleShot(0, this, [self] {
            if (!self)
                return;
            QMessageBox box(QMessageBox::NoIcon, QStringLiteral("TALUX"),
                            QString::fromUtf8(kReadFailed), QMessageBox::Ok, self);
            box.exec();
        });
        return;
    }
    m_strText = std::move(text);
    m_nTopOffset = 0;
    m_bLoaded = true;
}

void CMessageWnd::paintEvent(QPaintEvent*)
{
    if (!m_bLoaded && !m_bLoadTried)
        Load();
    QPainter painter(this);
    const QRect rect(0, 0, frameGeometry().width(), frameGeometry().height());
    painter.fillRect(rect, Qt::white);
    if (m_bLoaded)
        DrawText(painter, rect);
}

// Lays out text lines from the top offset until the page is full; what lies below the window
// is never laid out, so a long file paints as fast as a short one.
void CMessageWnd::DrawText(QPainter& painter, const QRect& rect) const
{
    const QFontMetrics fm(font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTabStopDistance(8 * fm.averageCharWidth());
    painter.setPen(Qt::black);

    qreal y = rect.top();
    std::size_t pos = m_nTopOffset;
    while (pos < m_strText.size() && y < rect.bottom()) {
        std::size_t end = m_strText.find('\n', pos);
        const std::size_t next = end == std::string::npos ? m_strText.size() : end + 1;
        if (end == std::string::npos)
            end = m_strText.size();
        if (end > pos && m_strText[end - 1] == '\r')
            --end;
        const QString line = platform::qt::SjisToQString(m_strText.substr(pos, end - pos));
        if (line.isEmpty()) {
            y += fm.height();
        } else {
            QTextLayout layout(line, font());
            layout.setTextOption(option);
            layout.beginLayout();
            // Every display line is one font height, whatever fallback font draws its glyphs,
            // so that a page holds exactly the lines the wheel steps by.
            for (QTextLine tl = layout.createLine(); tl.isValid(); tl = layout.createLine()) {
                tl.setLineWidth(rect.width());
                tl.setPosition(QPointF(0, y));
                y += fm.height();
                if (y >= rect.bottom())
                    break;
            }
            layout.endLayout();
            layout.draw(&painter, QPointF(rect.left(), 0));
        }
        pos = next;
    }
}

void CMessageWnd::UpdateLinesPerPage()
{
    const int lineHeight = QFontMetrics(font()).height();
    s_nLinesPerPage = std::max(1, frameGeometry().height() / std::max(1, lineHeight));
}

void CMessageWnd::moveEvent(QMoveEvent* pEvent)
{
    QWidget::moveEvent(pEvent);
    UpdateLinesPerPage();
    update();
}

void CMessageWnd::resizeEvent(QResizeEvent* pEvent)
{
    QWidget::resizeEvent(pEvent);
    UpdateLinesPerPage();
    update();
}

void CMessageWnd::wheelEvent(QWheelEvent* pEvent)
{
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
    while (m_nWheelDelta <= -kWheelNotch) {  // toward the user: forward
        m_nWheelDelta += kWheelNotch;
        m_nTopOffset = talux::LinesForward(m_strText, m_nTopOffset, s_nLinesPerPage);
        bMoved = true;
    }
    while (m_nWheelDelta >= kWheelNotch) {  // away from the user: back
        m_nWheelDelta -= kWheelNotch;
        if (m_nTopOffset > 0) {
            m_nTopOffset = talux::LinesBack(m_strText, m_nTopOffset, s_nLinesPerPage);
            bMoved = true;
        }
    }
    if (bMoved)
        update();
    pEvent->accept();
}

void CMessageWnd::mousePressEvent(QMouseEvent* pEvent)
{
    if (pEvent->button() == Qt::RightButton) {
        m_nTopOffset = 0;
        update();
    }
    QWidget::mousePressEvent(pEvent);
}
