// The main window that grows: the template's controls placed for the window's size, the two
// splitters, and the window's placement and the view's zoom kept in kestro.ini.
#include <QCheckBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QTreeWidget>
#include <algorithm>
#include <cmath>

#include "kestro/app/CKestroDlg.h"
#include "kestro/app/SplitHandle.h"
#include "kestro/widgets/CHtmlViewCtl.h"
#include "kestro/widgets/DialogUnits.h"

using namespace kestro;

namespace {

// The smallest a pane may become by a splitter, in pixels.
constexpr int kMinPane = 40;

QWidget* Control(QWidget* dlg, int id) {
    return dlg->findChild<QWidget*>(QStringLiteral("ctl%1").arg(id), Qt::FindDirectChildrenOnly);
}

}  // namespace

void CKestroDlg::SetUpLayout() {
    const DialogUnits du(font());
    m_templateSize = du.Size(367, 263);
    setMinimumSize(m_templateSize);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    setSizeGripEnabled(false);

    const std::pair<int, Anchor> anchors[] = {
        {1002, Anchor::TopLeft},       {1006, Anchor::TopLeft},
        {1012, Anchor::TopLeft},       {1009, Anchor::TopLeft},
        {1010, Anchor::TopRight},      {1011, Anchor::TopRight},
        {1022, Anchor::TopRight},      {1018, Anchor::TopRight},
        {1, Anchor::TopRight},         {1000, Anchor::GroupTree},
        {1020, Anchor::RightPaneLeft}, {1021, Anchor::RightPaneLeft},
        {1013, Anchor::RightPaneLeft}, {1019, Anchor::RightPaneLeft},
        {1030, Anchor::TopRight},      {1028, Anchor::TopRight},
        {1029, Anchor::TopRight},      {1007, Anchor::HeaderTree},
        {1001, Anchor::View},          {1027, Anchor::BelowGroupTree},
        {1032, Anchor::BottomRow},     {1003, Anchor::BottomRow}};
    for (const auto& [id, anchor] : anchors)
        if (QWidget* w = id == 1 ? m_btnExit : Control(this, id))
            m_laidOut.push_back({w, w->geometry(), anchor});
    m_laidOut.push_back({m_pHtmlView, m_pHtmlView->geometry(), Anchor::View});
    m_laidOut.push_back({m_btnStop, m_btnStop->geometry(), Anchor::BottomRight});

    // The handles lie in the gaps the template leaves between the panes.
    const QRect groups = m_treeGroups->geometry();
    const QRect headers = m_treeHeaders->geometry();
    const QRect view = m_pHtmlView->geometry();
    auto* left = new CSplitHandle(Qt::Horizontal, this);
    left->setObjectName(QStringLiteral("splitGroups"));
    const QRect leftRect(groups.right() + 1, groups.top(), headers.left() - groups.right() - 1,
                         groups.height());
    auto* right = new CSplitHandle(Qt::Vertical, this);
    right->setObjectName(QStringLiteral("splitHeaders"));
    const QRect rightRect(headers.left(), headers.bottom() + 1, headers.width(),
                          view.top() - headers.bottom() - 1);
    m_laidOut.push_back({left, leftRect, Anchor::LeftSplitter});
    m_laidOut.push_back({right, rightRect, Anchor::RightSplitter});
    for (CSplitHandle* handle : {left, right})
        connect(handle, &CSplitHandle::Pressed, this, [this] { m_splitAtPress = m_split; });
    connect(left, &CSplitHandle::Dragged, this,
            [this](int dx) { MoveSplitters(m_splitAtPress + QPoint(dx, 0)); });
    connect(right, &CSplitHandle::Dragged, this,
            [this](int dy) { MoveSplitters(m_splitAtPress + QPoint(0, dy)); });

    // The right side may narrow until its search row meets the buttons at its right end.
    const QRect search = Control(this, 1019)->geometry();
    const QRect home = Control(this, 1030)->geometry();
    m_splitLimits = {kMinPane - groups.width(), home.left() - search.right() - 4,
                     kMinPane - headers.height(), view.height() - kMinPane};

    // Where the window was left; at the first start as the template has it.
    m_placementAtStart = ReadWindowPlacement(m_strIniPath);
    const WindowPlacement& p = m_placementAtStart;
    if (p.bStored) {
        const QRect kept(p.x, p.y, std::max(p.width, m_templateSize.width()),
                         std::max(p.height, m_templateSize.height()));
        resize(kept.size());
        // A place on a screen that is no longer there is given up for the template's.
        bool onScreen = false;
        for (const QScreen* screen : QGuiApplication::screens())
            onScreen = onScreen || screen->availableGeometry().intersects(kept);
        move(onScreen ? kept.topLeft() : QPoint(0, 0));
    }
    m_split = QPoint(p.splitX, p.splitY);
    m_dZoom = p.zoom / 100.0;
    m_pHtmlView->setZoomFactor(m_dZoom);
    connect(m_pHtmlView, &QWebEngineView::loadFinished, this, [this] {
        if (std::abs(m_pHtmlView->zoomFactor() - m_dZoom) > 0.001)
            m_pHtmlView->setZoomFactor(m_dZoom);
    });
    if (p.bMaximized) setWindowState(windowState() | Qt::WindowMaximized);
    LayOutControls();
}

void CKestroDlg::MoveSplitters(QPoint split) {
    m_split = split;
    LayOutControls();
}

void CKestroDlg::LayOutControls() {
    if (m_laidOut.empty()) return;
    const QSize growth = (size() - m_templateSize).expandedTo(QSize(0, 0));
    m_split = ClampSplit(m_split, growth, m_splitLimits);
    for (const LaidOut& c : m_laidOut)
        c.widget->setGeometry(PlaceControl(c.rect, c.anchor, growth, m_split));
}

void CKestroDlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    LayOutControls();
}

void CKestroDlg::SaveWindowPlacement() {
    if (m_bPlacementSaved || m_laidOut.empty()) return;
    m_bPlacementSaved = true;
    WindowPlacement p;
    const QRect normal = isMaximized() ? normalGeometry() : geometry();
    p.bStored = true;
    p.x = isMaximized() ? normal.x() : pos().x();
    p.y = isMaximized() ? normal.y() : pos().y();
    p.width = normal.width();
    p.height = normal.height();
    p.bMaximized = isMaximized();
    p.splitX = m_split.x();
    p.splitY = m_split.y();
    p.zoom = int(m_dZoom * 100.0 + 0.5);
    // A window left as it first opened writes nothing: the program makes no file it needs not.
    WindowPlacement first;
    first.bStored = true;
    first.width = m_templateSize.width();
    first.height = m_templateSize.height();
    const WindowPlacement& before = m_placementAtStart.bStored ? m_placementAtStart : first;
    if (p == before) return;
    WriteWindowPlacement(m_strIniPath, p);
}
