// Reading by keyboard: the keys of the header tree and the HTML view, the header tree's context
// menu, and the read marks they set (stored in the group's header database at once).
//
//   Space / Shift+Space  page the view down / back; at the end of an article, the next unread
//   N / P                the next / previous unread article in tree order
//   Enter                opens the selected article
//   M                    marks the selected article read, or unread again
//   T                    marks its thread read
//   Ctrl+Shift+M         marks the whole group read
//   Ctrl+S               saves the selected article as a message file
//   + / -                expand / collapse the thread
//   Ctrl+wheel, Ctrl++ / Ctrl+- / Ctrl+0   zoom the view in / out / back to 100 %
#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QTreeWidget>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <functional>

#include "kestro/app/ComposeHandlers.h"
#include "kestro/app/CKestroDlg.h"
#include "kestro/store/ReadMarks.h"
#include "kestro/store/UnreadWalk.h"
#include "kestro/widgets/CHtmlViewCtl.h"
#include "kestro/widgets/TreeItems.h"

using namespace kestro;

namespace {

std::vector<QTreeWidgetItem*> TreeOrder(QTreeWidget* tree) {
    std::vector<QTreeWidgetItem*> items;
    for (QTreeWidgetItemIterator it(tree); *it; ++it) items.push_back(*it);
    return items;
}

// The state the item's images show: 2 read, 0/0 an entry without article, else unread.
store::ArticleState StateOf(const QTreeWidgetItem* item) {
    const int normal = item->data(0, kNormalImageRole).toInt();
    const int selected = item->data(0, kSelectedImageRole).toInt();
    if (normal == 2) return store::ArticleState::Read;
    if (normal == 0 && selected == 0) return store::ArticleState::NoArticle;
    return store::ArticleState::Unread;
}

// The article number: the label up to its first blank.
std::string NumberOf(const QTreeWidgetItem* item) {
    const std::string label = ItemText(item);
    const std::size_t blank = label.find(' ');
    return blank == std::string::npos ? std::string() : label.substr(0, blank);
}

QTreeWidgetItem* ThreadTop(QTreeWidgetItem* item) {
    while (item && item->parent()) item = item->parent();
    return item;
}

void CollectThread(QTreeWidgetItem* item, std::vector<QTreeWidgetItem*>& out) {
    out.push_back(item);
    for (int i = 0; i < item->childCount(); ++i) CollectThread(item->child(i), out);
}

void ShowState(QTreeWidgetItem* item, bool read) {
    CHeaderPane::SetItemImages(item, read ? 2 : 0, read ? 3 : 1);
}

// Scrolls the page a screen down (or up) unless it is shown to its end already; tells which.
const char* const kPageDown =
    "(function() { var e = document.scrollingElement || document.documentElement;"
    " if (!e || e.scrollTop + window.innerHeight >= e.scrollHeight - 2) return true;"
    " window.scrollBy(0, Math.max(1, window.innerHeight - 40)); return false; })()";
const char* const kPageUp = "window.scrollBy(0, -Math.max(1, window.innerHeight - 40)); false";

QString NoUnreadText() { return QStringLiteral("未読の記事はありません"); }

}  // namespace

void CKestroDlg::SetUpReadingKeys() {
    m_treeHeaders->installEventFilter(this);
    m_pHtmlView->installEventFilter(this);
    WatchView(m_pHtmlView->focusProxy());
    for (QObject* child : m_pHtmlView->children()) WatchView(child);

    // Keys with Ctrl work wherever the focus is; the plain keys only in the header tree and the
    // view (the search field keeps its letters, the buttons their Space).
    const std::pair<QKeySequence, std::function<void()>> shortcuts[] = {
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M), [this] { MarkGroupRead(); }},
        {QKeySequence(Qt::CTRL | Qt::Key_S), [this] { OnSaveArticle(); }},
        {QKeySequence(Qt::CTRL | Qt::Key_Plus), [this] { ZoomView(1); }},
        {QKeySequence(Qt::CTRL | Qt::Key_Equal), [this] { ZoomView(1); }},
        {QKeySequence(Qt::CTRL | Qt::Key_Minus), [this] { ZoomView(-1); }},
        {QKeySequence(Qt::CTRL | Qt::Key_0), [this] { ZoomView(0); }}};
    for (const auto& [keys, action] : shortcuts) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, action);
    }

    m_treeHeaders->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_treeHeaders, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QMenu* menu = MakeHeaderMenu(m_treeHeaders->itemAt(pos));
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(m_treeHeaders->viewport()->mapToGlobal(pos));
    });
}

void CKestroDlg::WatchView(QObject* child) {
    if (child && child->isWidgetType()) child->installEventFilter(this);
}

bool CKestroDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_pHtmlView && event->type() == QEvent::ChildAdded)
        WatchView(static_cast<QChildEvent*>(event)->child());
    const bool reading = watched == m_treeHeaders ||
                         (watched != m_pHtmlView && watched->parent() == m_pHtmlView) ||
                         watched == m_pHtmlView;
    if (reading && event->type() == QEvent::KeyPress && !m_bClosing)
        return OnReadingKey(static_cast<QKeyEvent*>(event));
    if (reading && watched != m_treeHeaders && event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        if (wheel->modifiers() & Qt::ControlModifier) {
            if (wheel->angleDelta().y() != 0) ZoomView(wheel->angleDelta().y() > 0 ? 1 : -1);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

bool CKestroDlg::OnReadingKey(QKeyEvent* event) {
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const bool plain = mods == Qt::NoModifier;
    switch (event->key()) {
    case Qt::Key_Space:
        if (plain || mods == Qt::ShiftModifier) PageView(plain);
        return plain || mods == Qt::ShiftModifier;
    case Qt::Key_N:
        if (plain) OpenNextUnread();
        return plain;
    case Qt::Key_P:
        if (plain) OpenPreviousUnread();
        return plain;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (plain) OpenSelected();
        return plain;
    case Qt::Key_M:
        if (plain) ToggleSelectedRead();
        if (mods == (Qt::ControlModifier | Qt::ShiftModifier)) MarkGroupRead();
        return plain || mods == (Qt::ControlModifier | Qt::ShiftModifier);
    case Qt::Key_T:
        if (plain) MarkThreadRead();
        return plain;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        if (mods & Qt::ControlModifier) {
            ZoomView(1);
            return true;
        }
        if (event->key() == Qt::Key_Plus) ExpandThread(true);
        return event->key() == Qt::Key_Plus;
    case Qt::Key_Minus:
        if (mods & Qt::ControlModifier)
            ZoomView(-1);
        else
            ExpandThread(false);
        return true;
    case Qt::Key_0:
        if (mods == Qt::ControlModifier) ZoomView(0);
        return mods == Qt::ControlModifier;
    default:
        return false;
    }
}

void CKestroDlg::OpenNextUnread() { OpenUnread(true); }

void CKestroDlg::OpenPreviousUnread() { OpenUnread(false); }

void CKestroDlg::OpenUnread(bool next) {
    if (m_bShowing) return;
    const std::vector<QTreeWidgetItem*> items = TreeOrder(m_treeHeaders);
    std::vector<store::ArticleState> states;
    states.reserve(items.size());
    long current = -1;
    for (std::size_t i = 0; i < items.size(); ++i) {
        states.push_back(StateOf(items[i]));
        if (items[i] == m_treeHeaders->currentItem()) current = long(i);
    }
    const long found =
        next ? store::NextUnread(states, current) : store::PreviousUnread(states, current);
    if (found < 0) {
        m_stcStatus->setText(NoUnreadText());
        return;
    }
    QTreeWidgetItem* item = items[std::size_t(found)];
    for (QTreeWidgetItem* p = item->parent(); p; p = p->parent()) p->setExpanded(true);
    m_treeHeaders->setCurrentItem(item);  // opens it
    m_treeHeaders->scrollToItem(item);
}

void CKestroDlg::OpenSelected() {
    if (m_bShowing) return;
    QTreeWidgetItem* item = m_treeHeaders->currentItem();
    if (!item) {
        if ((item = m_treeHeaders->topLevelItem(0))) m_treeHeaders->setCurrentItem(item);
        return;
    }
    OnHeaderSelChanged(item);
}

void CKestroDlg::ToggleSelectedRead() {
    QTreeWidgetItem* item = m_treeHeaders->currentItem();
    if (!item || StateOf(item) == store::ArticleState::NoArticle) return;
    const bool read = StateOf(item) == store::ArticleState::Unread;
    if (!store::SetRead(CurrentGroupFiles().HeaderMdb(), NumberOf(item), read)) return;
    ShowState(item, read);
    ShowCurrentUnreadCount();
}

void CKestroDlg::MarkThreadRead() {
    QTreeWidgetItem* top = ThreadTop(m_treeHeaders->currentItem());
    if (!top) return;
    std::vector<QTreeWidgetItem*> thread;
    CollectThread(top, thread);
    std::vector<QTreeWidgetItem*> unread;
    std::vector<std::string> numbers;
    for (QTreeWidgetItem* item : thread) {
        if (StateOf(item) != store::ArticleState::Unread) continue;
        unread.push_back(item);
        numbers.push_back(NumberOf(item));
    }
    if (numbers.empty() || store::MarkNumbersRead(CurrentGroupFiles().HeaderMdb(), numbers) == 0)
        return;
    for (QTreeWidgetItem* item : unread) ShowState(item, true);
    ShowCurrentUnreadCount();
}

void CKestroDlg::MarkGroupRead() {
    if (m_strPath[2].empty() || !store::MarkAllRead(CurrentGroupFiles().HeaderMdb())) return;
    for (QTreeWidgetItem* item : TreeOrder(m_treeHeaders))
        if (StateOf(item) == store::ArticleState::Unread) ShowState(item, true);
    ShowCurrentUnreadCount();
}

void CKestroDlg::PageView(bool forward) {
    QPointer<CKestroDlg> self(this);
    m_pHtmlView->page()->runJavaScript(
        QString::fromLatin1(forward ? kPageDown : kPageUp), QWebEngineScript::ApplicationWorld,
        [self, forward](const QVariant& atEnd) {
            if (self && !self->m_bClosing && forward && atEnd.toBool()) self->OpenNextUnread();
        });
}

void CKestroDlg::ExpandThread(bool expand) {
    QTreeWidgetItem* top = ThreadTop(m_treeHeaders->currentItem());
    if (!top) return;
    if (!expand) {
        top->setExpanded(false);
        return;
    }
    std::vector<QTreeWidgetItem*> thread;
    CollectThread(top, thread);
    for (QTreeWidgetItem* item : thread)
        if (item->childCount() > 0) item->setExpanded(true);
}

void CKestroDlg::ZoomView(int steps) {
    const double next = steps == 0 ? 1.0 : std::round((m_dZoom + 0.1 * steps) * 10.0) / 10.0;
    m_dZoom = std::clamp(next, 0.3, 5.0);
    m_pHtmlView->setZoomFactor(m_dZoom);
}

QMenu* CKestroDlg::MakeHeaderMenu(QTreeWidgetItem* item) {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("headerMenu"));
    QTreeWidgetItem* current = m_treeHeaders->currentItem();
    if (item && item != current) {
        m_treeHeaders->setCurrentItem(item);  // the article the menu was asked for is opened
        current = m_treeHeaders->currentItem();
    }
    const bool article = current && StateOf(current) != store::ArticleState::NoArticle;
    auto add = [&](const char* name, const QString& text, bool enabled, auto slot) {
        QAction* action = menu->addAction(text);
        action->setObjectName(QString::fromLatin1(name));
        action->setEnabled(enabled);
        connect(action, &QAction::triggered, this, slot);
    };
    add("menuOpen", QStringLiteral("開く\tEnter"), current != nullptr, [this] { OpenSelected(); });
    add("menuReply", QStringLiteral("返信"), current && m_btnReply->isEnabled(),
        [this] { OnReply(); });
    add("menuParent", QStringLiteral("親記事を開く\t^"), article, [this] { OnOpenParent(); });
    add("menuSaveArticle", QStringLiteral("記事を保存...\tCtrl+S"), article,
        [this] { OnSaveArticle(); });
    menu->addSeparator();
    const bool read = article && StateOf(current) == store::ArticleState::Read;
    add("menuToggleRead", read ? QStringLiteral("未読にする\tM") : QStringLiteral("既読にする\tM"),
        article, [this] { ToggleSelectedRead(); });
    add("menuThreadRead", QStringLiteral("スレッドを既読にする\tT"), current != nullptr,
        [this] { MarkThreadRead(); });
    add("menuGroupRead", QStringLiteral("グループを既読にする\tCtrl+Shift+M"),
        !m_strPath[2].empty(), [this] { MarkGroupRead(); });
    if (article && m_pCompose->IsOwnCurrentArticle()) {
        menu->addSeparator();
        add("menuCancelArticle", QStringLiteral("記事を取り消す"), true,
            [this] { m_pCompose->OnCancelArticle(); });
        add("menuSupersedeArticle", QStringLiteral("記事を差し替える"), true,
            [this] { OnSupersede(); });
    }
    if (QAction* keep = article ? KeepAction() : nullptr) {
        menu->addSeparator();
        menu->addAction(keep);
    }
    return menu;
}
