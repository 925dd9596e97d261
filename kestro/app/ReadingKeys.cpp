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
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QTreeView>
#include <QTreeWidget>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <functional>

#include "kestro/app/ComposeHandlers.h"
#include "kestro/app/CKestroDlg.h"
#include "kestro/app/HeaderModel.h"
#include "kestro/store/ReadMarks.h"
#include "kestro/store/UnreadWalk.h"
#include "kestro/widgets/CHtmlViewCtl.h"
#include "kestro/widgets/QtText.h"
#include "kestro/widgets/TreeItems.h"

using namespace kestro;

namespace {

// The state an entry's images show: 2 read, 0/0 an entry without article, else unread.
store::ArticleState StateOf(const CHeaderPane& headers, long long item) {
    // The normal image alone decides read; an entry counts as having no article only when both
    // images are 0, so normal 1 with selected 0 is unread.
    const int normal = headers.NormalImage(item);
    const int selected = headers.SelectedImage(item);
    if (normal == 2) return store::ArticleState::Read;
    if (normal == 0 && selected == 0) return store::ArticleState::NoArticle;
    return store::ArticleState::Unread;
}

// The article number: the label up to its first blank.
std::string NumberOf(const CHeaderPane& headers, long long item) {
    const std::string label = headers.Label(item);
    const std::size_t blank = label.find(' ');
    // A label without a blank gives an empty number, not the whole label: "123 Re: x" gives "123",
    // "123" gives "".
    return blank == std::string::npos ? std::string() : label.substr(0, blank);
}

// The first unread entry after from in tree order (before it when backwards), up to but not
// including stop; 0 when there is none.
long long FindUnread(const CHeaderPane& headers, long long from, bool next, long long stop = 0) {
    // from itself is never returned; callers pass 0 to begin at the top of the tree, and the walk
    // ends at a 0 handle or at stop.
    for (long long h = next ? headers.NextOf(from) : headers.PreviousOf(from); h && h != stop;
         h = next ? headers.NextOf(h) : headers.PreviousOf(h))
        if (StateOf(headers, h) == store::ArticleState::Unread) return h;
    return 0;
}

// Scrolls the page a screen down (or up) unless it is shown to its end already; tells which.
const char* const kPageDown =
    "(function() { var e = document.scrollingElement || document.documentElement;"
    " if (!e || e.scrollTop + window.innerHeight >= e.scrollHeight - 2) return true;"
    " window.scrollBy(0, Math.max(1, window.innerHeight - 40)); return false; })()";
// Paging back always evaluates to false, so Shift+Space never moves on to another article.
const char* const kPageUp = "window.scrollBy(0, -Math.max(1, window.innerHeight - 40)); false";

}  // namespace

QString CKestroDlg::NoUnreadText() { return QStringLiteral("未読の記事はありません"); }

// Key and wheel events reach the view's inner widgets, its focus proxy among them, so those get
// the filter too; children added later are caught in eventFilter through ChildAdded.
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
        // With window context each shortcut fires whichever child of the window has the focus.
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, action);
    }

    m_treeHeaders->setContextMenuPolicy(Qt::CustomContextMenu);
    // The menu is built for the handle under the cursor and deletes itself on close, so each
    // right-click makes a new one.
    connect(m_treeHeaders, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QMenu* menu = MakeHeaderMenu(Headers().HandleOf(m_treeHeaders->indexAt(pos)));
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(m_treeHeaders->viewport()->mapToGlobal(pos));
    });
}

void CKestroDlg::WatchView(QObject* child) {
    // Only widgets are filtered; a null or non-widget child is ignored.
    if (child && child->isWidgetType()) child->installEventFilter(this);
}

bool CKestroDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_pHtmlView && event->type() == QEvent::ChildAdded)
        WatchView(static_cast<QChildEvent*>(event)->child());
    // The tree, the view and the view's direct children count as reading places; deeper
    // descendants do not.
    const bool reading = watched == m_treeHeaders ||
                         (watched != m_pHtmlView && watched->parent() == m_pHtmlView) ||
                         watched == m_pHtmlView;
    // A key press is consumed only when OnReadingKey used it, and none is taken while the window
    // is closing.
    if (reading && event->type() == QEvent::KeyPress && !m_bClosing)
        return OnReadingKey(static_cast<QKeyEvent*>(event));
    // Ctrl+wheel over the view zooms one step per event, whatever the delta's size. It is consumed
    // even with a zero vertical delta, so the view never scrolls on it; the tree keeps its own
    // wheel.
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
    // The keypad modifier is dropped so keypad +, -, 0 and Enter count as the plain or Ctrl keys.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const bool plain = mods == Qt::NoModifier;
    switch (event->key()) {
    case Qt::Key_Space:
        if (plain || mods == Qt::ShiftModifier) PageView(plain);
        // The result tells the filter whether the key was used; an unused one such as Ctrl+Space
        // goes on to the widget.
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
        // Any modifiers including Ctrl zoom in. Without Ctrl, '+' expands the thread while '=' is
        // left to the widget.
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
        // Minus is always taken: with Ctrl it zooms out, with any other modifiers it collapses the
        // thread.
        return true;
    case Qt::Key_0:
        if (mods == Qt::ControlModifier) ZoomView(0);
        // Only exactly Ctrl+0 resets the zoom; other 0 keys pass through.
        return mods == Qt::ControlModifier;
    default:
        return false;
    }
}

void CKestroDlg::OpenNextUnread() { OpenUnread(true); }

void CKestroDlg::OpenPreviousUnread() { OpenUnread(false); }

void CKestroDlg::OpenUnread(bool next) {
    // While m_bShowing is set, N and P do nothing.
    if (m_bShowing) return;
    const CHeaderPane& headers = Headers();
    const long long current = headers.CurrentHandle();
    long long found = FindUnread(headers, current, next);
    // "N" goes on from the top of the group.
    if (!found && next && current) found = FindUnread(headers, 0, true, current);
    if (!found) {
        m_stcStatus->setText(NoUnreadText());
        // Only N offers to move to another group.
        if (next) OfferNextUnreadGroup();
        return;
    }
    Headers().SelectHandle(found);  // opens it
}

void CKestroDlg::OfferNextUnreadGroup() {
    QTreeWidgetItem* here = m_treeGroups->currentItem();
    std::vector<QTreeWidgetItem*> groups;
    for (QTreeWidgetItemIterator it(m_treeGroups); *it; ++it)
        if (IsGroupItem(*it)) groups.push_back(*it);
    const auto at = std::find(groups.begin(), groups.end(), here);
    // With groups a, b, c and b current, the order tried is c then a, and b is skipped. When the
    // current item is no group, the search starts at a.
    const std::size_t start = at == groups.end() ? 0 : std::size_t(at - groups.begin()) + 1;
    for (std::size_t k = 0; k < groups.size(); ++k) {
        QTreeWidgetItem* item = groups[(start + k) % groups.size()];
        if (item == here) continue;
        const auto [server, group] = GroupOfItem(item);
        // Each group's count comes from its own header database; a count of zero or less skips it.
        if (store::CountUnread(store::GroupFiles(m_strWorkDir, server, group).HeaderMdb()) <= 0)
            continue;
        QMessageBox ask(QMessageBox::Question, windowTitle(),
                        QStringLiteral("未読の記事はありません。未読の記事がある次のグループ「%1」へ移りますか?")
                            .arg(FromSjis(group)),
                        QMessageBox::Yes | QMessageBox::No, this);
        ask.setObjectName(QStringLiteral("nextGroupQuestion"));
        ask.setDefaultButton(QMessageBox::Yes);
        // Only the first group with unread articles is offered, and No ends the search. The window
        // may start closing during the modal question, which is checked after it.
        if (ask.exec() != QMessageBox::Yes || m_bClosing) return;
        m_treeGroups->setCurrentItem(item);  // builds its tree
        // If the current path does not name that group after the change, no unread entry is sought
        // in it.
        if (m_strPath[2] != group || m_strPath[1] != server) return;
        m_stcStatus->clear();
        // 0 starts the search at the top of the new tree.
        if (const long long first = FindUnread(Headers(), 0, true)) Headers().SelectHandle(first);
        return;
    }
}

std::pair<std::string, std::string> CKestroDlg::GroupOfItem(const QTreeWidgetItem* item) {
    std::vector<std::string> pathItems;
    // The texts are collected from the root down. Index 1 is the server, and the later parts, with
    // empty ones left out, are joined by dots: root, news, comp, "", lang gives news and
    // comp.lang.
    for (; item; item = item->parent()) pathItems.insert(pathItems.begin(), ItemText(item));
    std::string group;
    for (std::size_t i = 2; i < pathItems.size(); ++i) {
        if (pathItems[i].empty()) continue;
        if (!group.empty()) group += '.';
        group += pathItems[i];
    }
    // A path of one item gives an empty server, and fewer than three items an empty group.
    return {pathItems.size() > 1 ? pathItems[1] : std::string(), group};
}

void CKestroDlg::OpenSelected() {
    if (m_bShowing) return;
    const long long item = Headers().CurrentHandle();
    // With no current entry, Enter only makes the first row current, if the tree has one.
    if (!item) {
        if (const QModelIndex first = Headers().Model().index(0, 0); first.isValid())
            m_treeHeaders->setCurrentIndex(first);
        return;
    }
    // Opens through the same handler as a change of selection, even though the selection has not
    // changed.
    OnHeaderSelChanged(item);
}

void CKestroDlg::ToggleSelectedRead() {
    CHeaderPane& headers = Headers();
    const long long item = headers.CurrentHandle();
    // Entries without an article cannot be marked.
    if (!item || StateOf(headers, item) == store::ArticleState::NoArticle) return;
    const bool read = StateOf(headers, item) == store::ArticleState::Unread;
    // The store is written first; the tree and the count change only when that succeeds, so a
    // failed write leaves the display as it was.
    if (!store::SetRead(CurrentGroupFiles().HeaderMdb(), NumberOf(headers, item), read)) return;
    headers.ShowRead(item, read);
    ShowCurrentUnreadCount();
}

void CKestroDlg::MarkThreadRead() {
    CHeaderPane& headers = Headers();
    // TopOf gives the thread's root for the current entry; 0 does nothing.
    const long long top = headers.TopOf(headers.CurrentHandle());
    if (!top) return;
    std::vector<long long> unread;
    std::vector<std::string> numbers;
    // Only unread entries of the whole subtree are collected, their items and numbers in the same
    // order.
    for (long long item : headers.Subtree(top)) {
        if (StateOf(headers, item) != store::ArticleState::Unread) continue;
        unread.push_back(item);
        numbers.push_back(NumberOf(headers, item));
    }
    // The tree is updated only when the store reports at least one number marked.
    if (numbers.empty() || store::MarkNumbersRead(CurrentGroupFiles().HeaderMdb(), numbers) == 0)
        return;
    headers.ShowRead(unread, true);
    ShowCurrentUnreadCount();
}

void CKestroDlg::MarkGroupRead() {
    // Without a current group (an empty third path part) nothing is marked; the tree changes only
    // after the store succeeds.
    if (m_strPath[2].empty() || !store::MarkAllRead(CurrentGroupFiles().HeaderMdb())) return;
    Headers().ShowAllRead();
    ShowCurrentUnreadCount();
}

void CKestroDlg::PageView(bool forward) {
    // The script's result arrives later; the QPointer lets the callback see that the window was
    // destroyed in the meantime.
    QPointer<CKestroDlg> self(this);
    m_pHtmlView->page()->runJavaScript(
        QString::fromLatin1(forward ? kPageDown : kPageUp), QWebEngineScript::ApplicationWorld,
        [self, forward](const QVariant& atEnd) {
            // kPageDown returns true only when it did not scroll, so it is the Space after the
            // last screen that opens the next unread.
            if (self && !self->m_bClosing && forward && atEnd.toBool()) self->OpenNextUnread();
        });
}

void CKestroDlg::ExpandThread(bool expand) {
    CHeaderPane& headers = Headers();
    const long long top = headers.TopOf(headers.CurrentHandle());
    if (!top) return;
    // Collapsing closes only the thread's root; expanding opens every node of the subtree that has
    // children, so the whole thread shows.
    if (!expand) {
        m_treeHeaders->collapse(headers.IndexOfHandle(top));
        return;
    }
    for (long long item : headers.Subtree(top)) {
        const QModelIndex index = headers.IndexOfHandle(item);
        if (headers.Model().hasChildren(index)) m_treeHeaders->expand(index);
    }
}

void CKestroDlg::ZoomView(int steps) {
    // Rounding to tenths stops repeated steps from drifting, so 1.0 plus three steps is 1.3. Zero
    // steps resets to 1.0, and the clamp holds the result between 0.3 and 5.0.
    const double next = steps == 0 ? 1.0 : std::round((m_dZoom + 0.1 * steps) * 10.0) / 10.0;
    m_dZoom = std::clamp(next, 0.3, 5.0);
    m_pHtmlView->setZoomFactor(m_dZoom);
}

QMenu* CKestroDlg::MakeHeaderMenu(long long item) {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("headerMenu"));
    long long current = Headers().CurrentHandle();
    // Right-clicking another entry first selects and opens it, so the actions below work on the
    // current entry; current is read again in case the selection did not take.
    if (item && item != current) {
        Headers().SelectHandle(item);  // the article the menu was asked for is opened
        current = Headers().CurrentHandle();
    }
    // Actions that need an article are still shown but disabled on entries without one.
    const bool article = current && StateOf(Headers(), current) != store::ArticleState::NoArticle;
    auto add = [&](const char* name, const QString& text, bool enabled, auto slot) {
        QAction* action = menu->addAction(text);
        action->setObjectName(QString::fromLatin1(name));
        action->setEnabled(enabled);
        // The window is the connection's context, so a slot does not run once the window is gone.
        connect(action, &QAction::triggered, this, slot);
    };
    add("menuOpen", QStringLiteral("開く\tEnter"), current != 0, [this] { OpenSelected(); });
    add("menuReply", QStringLiteral("返信"), current && m_btnReply->isEnabled(),
        [this] { OnReply(); });
    add("menuParent", QStringLiteral("親記事を開く\t^"), article, [this] { OnOpenParent(); });
    add("menuSaveArticle", QStringLiteral("記事を保存...\tCtrl+S"), article,
        [this] { OnSaveArticle(); });
    menu->addSeparator();
    const bool read = article && StateOf(Headers(), current) == store::ArticleState::Read;
    add("menuToggleRead", read ? QStringLiteral("未読にする\tM") : QStringLiteral("既読にする\tM"),
        article, [this] { ToggleSelectedRead(); });
    add("menuThreadRead", QStringLiteral("スレッドを既読にする\tT"), current != 0,
        [this] { MarkThreadRead(); });
    add("menuGroupRead", QStringLiteral("グループを既読にする\tCtrl+Shift+M"),
        !m_strPath[2].empty(), [this] { MarkGroupRead(); });
    // Cancel and supersede appear only for an article the compose handler reports as the user's
    // own.
    if (article && m_pCompose->IsOwnCurrentArticle()) {
        menu->addSeparator();
        add("menuCancelArticle", QStringLiteral("記事を取り消す"), true,
            [this] { m_pCompose->OnCancelArticle(); });
        add("menuSupersedeArticle", QStringLiteral("記事を差し替える"), true,
            [this] { OnSupersede(); });
    }
    // KeepAction may give none; it is added only for an article, after its own separator.
    if (QAction* keep = article ? KeepAction() : nullptr) {
        menu->addSeparator();
        menu->addAction(keep);
    }
    return menu;
}
