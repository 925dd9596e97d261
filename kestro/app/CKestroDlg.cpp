/*
 * Builds and runs the reader's main window. The constructor creates the command handlers, then the
 * controls, then the HTML view, header pane, group tree and connection source, and finally the
 * layout and reading keys. Operations share a busy count: a group choice or update that arrives
 * while busy is remembered and run from a zero-delay timer once the count returns to zero, with
 * the group choice first. m_bClosing and m_bAbortBuild, set on close, make running loops and
 * waiting connections stop. m_strPath holds the root, the server and the dotted group name of the
 * chosen group, and the group slot decides which command buttons are enabled.
 */
#include "kestro/app/CKestroDlg.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <utility>

#include "kestro/app/AppSettings.h"
#include "kestro/app/CAboutDlg.h"
#include "kestro/app/CConnectionDlg.h"
#include "kestro/app/CHelpWindow.h"
#include "kestro/app/CServerDlg.h"
#include "kestro/app/ComposeHandlers.h"
#include "kestro/app/SaveArticleHandler.h"
#include "kestro/app/ExpiryHandler.h"
#include "kestro/app/GroupCharsetHandler.h"
#include "kestro/app/MessageIdHandler.h"
#include "kestro/app/GroupCounts.h"
#include "kestro/app/HeaderSearchHandler.h"
#include "kestro/app/HeaderUpdateHandler.h"
#include "kestro/app/HideRulesHandler.h"
#include "kestro/app/SynchroniseHandler.h"
#include "kestro/app/UpdateAllHandler.h"
#include "kestro/app/UnreadableFiles.h"
#include "kestro/nntp/GroupList.h"
#include "kestro/nntp/SecretServiceStore.h"
#include "kestro/personal/dialogs/CAddressDlg.h"
#include "kestro/store/HeaderDb.h"
#include "kestro/store/Registration.h"
#include "kestro/widgets/CHtmlViewCtl.h"
#include "kestro/widgets/DialogUnits.h"
#include "kestro/widgets/Icons.h"
#include "kestro/widgets/QtText.h"
#include "kestro/widgets/TreeItems.h"
#include "platform/Paths.h"
#include "platform/net/TcpSocket.h"
#include "textcodec/CTextConverter.h"

using namespace kestro;

namespace {

// Object names keep the template's control ids, for example Id(1007) gives "ctl1007".
QString Id(int id) { return QStringLiteral("ctl%1").arg(id); }

QTreeWidget* MakeTree(QWidget* parent, int id, const QString& name, bool linesAtRoot) {
    auto* tree = new QTreeWidget(parent);
    tree->setObjectName(Id(id));
    tree->setAccessibleName(name);
    tree->setHeaderHidden(true);
    tree->setColumnCount(1);
    tree->setRootIsDecorated(linesAtRoot);
    tree->setDragEnabled(false);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->setUniformRowHeights(true);
    tree->header()->setStretchLastSection(false);
    tree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    // Sizing the single column to its contents looks at up to 200 rows.
    tree->header()->setResizeContentsPrecision(200);
    return tree;
}

// The header tree: a view over the group's header model, with sortable columns.
QTreeView* MakeHeaderView(QWidget* parent) {
    auto* tree = new QTreeView(parent);
    tree->setObjectName(Id(1007));
    tree->setAccessibleName(QStringLiteral("Tree2"));
    tree->setRootIsDecorated(true);
    tree->setDragEnabled(false);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->setUniformRowHeights(true);
    tree->setAllColumnsShowFocus(true);
    tree->header()->setStretchLastSection(true);
    tree->header()->setSectionsClickable(true);
    // Headers can be clicked to sort, but no sort arrow is drawn.
    tree->header()->setSortIndicatorShown(false);
    return tree;
}

// Enter in the search field presses "検索" instead of the window's default button "終了".
class CEnterPressesButton : public QObject {
public:
    // The filter is parented to the button, so it is deleted together with it.
    explicit CEnterPressesButton(QPushButton* button) : QObject(button), m_button(button) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            // Both Return and keypad Enter are consumed; returning true keeps the key from
            // reaching the dialog's default button.
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                m_button->click();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPushButton* m_button;
};

}  // namespace

void CKestroDlg::EnterBusy() { ++m_nBusy; }

void CKestroDlg::LeaveBusy() {
    // Only the outermost leave, and only while the window is not closing, re-enables buttons and
    // starts pending work.
    if (--m_nBusy > 0 || m_bClosing) return;
    UpdateCommandButtons();
    // One command at a time: a group choice goes first, and a remembered update follows when
    // the choice's own operation has ended.
    if (m_bGroupPending) {
        m_bGroupPending = false;
        // The zero-delay timer runs the command after the current call stack has unwound. Because
        // of the else, an update stays pending until the group choice's own busy scope ends.
        QTimer::singleShot(0, this, &CKestroDlg::OnGroupSelected);
    } else if (m_bUpdatePending) {
        m_bUpdatePending = false;
        QTimer::singleShot(0, this, &CKestroDlg::OnUpdate);
    }
    ReportUnreadableFiles(this);
}

// Returns the previous value, so a scope can restore it on exit.
int CKestroDlg::ExchangeTreeBusy(int busy) { return std::exchange(m_bTreeBusy, busy); }

CKestroDlg::CKestroDlg(QWidget* parent) : QDialog(parent) {
    m_hIcon = AppIcon();
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    setFont(TemplateFont(10));
    // The handlers are made before the controls, so the slots connected in CreateControls find
    // them in place.
    CreateHandlers();
    CreateControls();
    OnInitDialog();
    SetUpLayout();
    SetUpReadingKeys();
    // Every connection that waits keeps this window live; closing it abandons the wait.
    platform::SetDefaultPumpHook([this] {
        PumpMessages();
        return !m_bClosing;
    });
}

CKestroDlg::~CKestroDlg() {
    // The hook captures this, so it is cleared before the window goes away.
    platform::SetDefaultPumpHook({});
    delete m_pHtmlView;
    m_pHtmlView = nullptr;
}

void CKestroDlg::CreateHandlers() {
    m_pHideRules = std::make_unique<CHideRulesHandler>(*this);
    m_pExpiry = std::make_unique<CExpiryHandler>(*this);
    m_pCharset = std::make_unique<CGroupCharsetHandler>(*this);
    m_pMessageId = std::make_unique<CMessageIdHandler>(*this);
    // The update handler uses the hide-rules and expiry handlers, and sync uses update, so this
    // creation order is required.
    m_pUpdate = std::make_unique<CHeaderUpdateHandler>(*this, *m_pHideRules, *m_pExpiry);
    m_pSync = std::make_unique<CSynchroniseHandler>(*this, *m_pUpdate);
    m_pSearch = std::make_unique<CHeaderSearchHandler>(*this);
    m_pCompose = std::make_unique<CComposeHandler>(*this);
    m_pSaveArticle = std::make_unique<CSaveArticleHandler>(*this);
}

void CKestroDlg::CreateControls() {
    const DialogUnits du(font());
    setWindowTitle(QStringLiteral("Kestro Reader '99 Version 1.01 cafe BELL-COVE Edition"));
    resize(du.Size(367, 263));  // the first size, and the smallest (SetUpLayout)
    move(0, 0);

    // autoDefault is off, so Enter does not press whichever button has focus; only the exit button
    // is default.
    auto button = [&](int id, const QString& text, QRect r) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(Id(id));
        b->setGeometry(r);
        b->setAutoDefault(false);
        return b;
    };
    auto check = [&](int id, const QString& text, QRect r) {
        auto* c = new QCheckBox(text, this);
        c->setObjectName(Id(id));
        c->setGeometry(r);
        return c;
    };

    // In template order.
    m_btnServers = button(1002, QStringLiteral("ニュースサーバー登録削除"), du.Rect(7, 0, 97, 12));
    m_btnUpdate = button(1006, QStringLiteral("更新"), du.Rect(106, 0, 24, 13));
    m_btnSync = button(1012, QStringLiteral("同期"), du.Rect(130, 0, 24, 13));
    m_chkLatestOnly = check(1009, QStringLiteral("最新情報のみ"), du.Rect(155, 2, 58, 10));
    m_btnPost = button(1010, QStringLiteral("投稿"), du.Rect(219, 0, 24, 13));
    m_btnReply = button(1011, QStringLiteral("返信"), du.Rect(245, 0, 24, 13));
    QPushButton* address = button(1022, QStringLiteral("住所録"), du.Rect(281, 0, 24, 13));
    QPushButton* environment = button(1018, QStringLiteral("環境"), du.Rect(305, 0, 24, 13));
    m_btnExit = button(1, QStringLiteral("終了"), du.Rect(331, 0, 29, 13));
    // Enter anywhere else closes the window through accept, which is why the search field has its
    // own filter.
    m_btnExit->setDefault(true);

    m_treeGroups = MakeTree(this, 1000, QStringLiteral("Tree1"), false);
    m_treeGroups->setGeometry(du.Rect(7, 13, 97, 199));
    m_chkHeader = check(1020, QStringLiteral("ヘッダー"), du.Rect(107, 17, 39, 10));
    m_chkBody = check(1021, QStringLiteral("本文"), du.Rect(147, 17, 29, 10));
    m_edtSearch = new QLineEdit(this);
    m_edtSearch->setObjectName(Id(1013));
    m_edtSearch->setGeometry(du.Rect(175, 15, 68, 14));
    m_btnSearch = button(1019, QStringLiteral("検索"), du.Rect(246, 16, 26, 13));
    QPushButton* home = button(1030, QStringLiteral("ﾎｰﾑ"), du.Rect(289, 16, 23, 13));
    QPushButton* back = button(1028, QStringLiteral("戻る"), du.Rect(313, 16, 23, 13));
    QPushButton* forward = button(1029, QStringLiteral("進む"), du.Rect(337, 16, 23, 13));

    m_treeHeaders = MakeHeaderView(this);
    m_treeHeaders->setGeometry(du.Rect(107, 31, 253, 86));

    m_edtText = new QPlainTextEdit(this);
    m_edtText->setObjectName(Id(1001));
    m_edtText->setReadOnly(true);
    m_edtText->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_edtText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_edtText->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_edtText->setGeometry(du.Rect(107, 126, 253, 102));

    m_lstParts = new QListWidget(this);
    m_lstParts->setObjectName(Id(1027));
    m_lstParts->setSortingEnabled(true);
    m_lstParts->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_lstParts->setGeometry(du.Rect(7, 212, 97, 30));

    m_stcStatus = new QLabel(QStringLiteral("Static"), this);
    m_stcStatus->setObjectName(Id(1032));
    m_stcStatus->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_stcStatus->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_stcStatus->setGeometry(du.Rect(7, 243, 353, 9));

    m_prgProgress = new QProgressBar(this);
    m_prgProgress->setObjectName(Id(1003));
    m_prgProgress->setTextVisible(false);
    m_prgProgress->setRange(0, 100);
    m_prgProgress->setValue(0);
    m_prgProgress->setGeometry(du.Rect(7, 253, 353, 7));

    // accept ends up in the done override, which saves the placement and raises the closing flags.
    connect(m_btnExit, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_btnServers, &QPushButton::clicked, this, &CKestroDlg::OnServers);
    connect(address, &QPushButton::clicked, this, &CKestroDlg::OnAddress);
    connect(m_btnUpdate, &QPushButton::clicked, this, &CKestroDlg::OnUpdate);
    connect(m_btnPost, &QPushButton::clicked, this, &CKestroDlg::OnPost);
    connect(m_btnReply, &QPushButton::clicked, this, &CKestroDlg::OnReply);
    connect(environment, &QPushButton::clicked, this, &CKestroDlg::OnEnvironment);
    connect(m_btnSync, &QPushButton::clicked, this, &CKestroDlg::OnSync);
    WireSearch();
    CreateStopControl();
    connect(home, &QPushButton::clicked, this, &CKestroDlg::OnHome);
    connect(back, &QPushButton::clicked, this, &CKestroDlg::OnBack);
    connect(forward, &QPushButton::clicked, this, &CKestroDlg::OnForward);
    // Tree rebuilds block this signal, so only a user's choice starts OnGroupSelected.
    connect(m_treeGroups, &QTreeWidget::currentItemChanged, this, &CKestroDlg::OnGroupSelected);
    CreateExpiryMenu();
    CreateUpdateAll();
    CreateHideMenu();
    connect(m_lstParts, &QListWidget::currentRowChanged, this, [this] { ShowSelectedPart(); });
}

void CKestroDlg::OnInitDialog() {
    // The window manager owns the system menu: the About item is offered on the window's own
    // context menu instead.
    auto* about = new QAction(QStringLiteral("KESTRO のﾊﾞｰｼﾞｮﾝ情報(&A)..."), this);
    about->setObjectName(QStringLiteral("aboutAction"));
    connect(about, &QAction::triggered, this, &CKestroDlg::OnAbout);
    addAction(about);
    auto* openId = new QAction(QStringLiteral("Message-ID を開く..."), this);
    openId->setObjectName(QStringLiteral("actOpenMessageId"));
    connect(openId, &QAction::triggered, this, &CKestroDlg::OnOpenMessageId);
    addAction(openId);
    auto* parentKey = new QShortcut(QKeySequence(Qt::Key_AsciiCircum), this);
    parentKey->setObjectName(QStringLiteral("keyParent"));
    parentKey->setContext(Qt::WindowShortcut);
    connect(parentKey, &QShortcut::activated, this, &CKestroDlg::OnOpenParent);
    // Right-clicking the window shows the actions added above.
    setContextMenuPolicy(Qt::ActionsContextMenu);

    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    help->setContext(Qt::WindowShortcut);
    connect(help, &QShortcut::activated, this, &CKestroDlg::OnHelp);

    const DialogUnits du(font());
    const std::string cwd = platform::CurrentDirectory().string();

    // The HTML view takes the text pane's place, from just below the header tree down.
    m_pHtmlView = new CHtmlViewCtl(this);
    m_pHtmlView->setObjectName(Id(1));
    m_pHtmlView->setWindowTitle(QStringLiteral("HTML"));
    const QRect pane = m_edtText->geometry();
    // bottom() is inclusive, so +1 is the first row under the header tree, plus a 3-pixel gap; for
    // example, a tree ending at 231 puts the view's top at 235.
    const int top = m_treeHeaders->geometry().bottom() + 1 + 3;
    m_pHtmlView->setGeometry(QRect(QPoint(pane.left(), top), pane.bottomRight()));
    m_pHtmlView->show();
    // The text pane stays only as a placeholder; the HTML view shows the articles.
    m_edtText->hide();
    // The working folder is allowed so that kestropb.htm and files beside it are served by the
    // view's scheme.
    CHtmlViewCtl::AllowFolder(cwd);
    CHtmlViewCtl::SetPartFolder(platform::PartFolder());
    m_pHtmlView->NavigatePath(std::filesystem::path(cwd) / "kestropb.htm");

    setWindowIcon(m_hIcon);

    // Eight header images, k from 0 to 7.
    for (int k = 0; k < 8; ++k) m_imlHeaders.push_back(HeaderImage(k));
    m_treeHeaders->setStyleSheet(QStringLiteral("QTreeView { background: rgb(255, 255, 255); }"));
    m_treeHeaders->setIconSize(QSize(16, 16));

    m_lstHeaderIndex = new QListView(this);
    m_lstHeaderIndex->setObjectName(Id(1));
    // A hidden list with empty geometry, handed to CHeaderPane together with the tree.
    m_lstHeaderIndex->setGeometry(QRect());
    m_lstHeaderIndex->hide();
    m_pHeaders = std::make_unique<CHeaderPane>(m_treeHeaders, m_lstHeaderIndex);
    connect(m_treeHeaders->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { OnHeaderSelChanged(Headers().HandleOf(current)); });
    SetUpHeaderColumns();

    m_strWorkDir = cwd;
    // No server or group until one is chosen in the tree.
    m_groupFiles = store::GroupFiles(m_strWorkDir, {}, {});
    m_pCounts = std::make_unique<CGroupCounts>(*m_treeGroups, m_strWorkDir);
    m_strIniPath = (std::filesystem::path(cwd) / "kestro.ini").string();
    m_strMdbPath = (std::filesystem::path(cwd) / "kestro.mdb").string();
    // Every connection takes its server's settings from kestro.ini and asks here for a
    // login that the settings and the desktop's secret store do not hold.
    QPointer<CKestroDlg> self(this);
    nntp::SetConnectionSource({m_strIniPath, std::make_shared<nntp::CSecretServiceStore>(),
                               [self](const std::string& host,
                                      const std::string& user) -> std::optional<nntp::LoginAnswer> {
                                   // "すべて更新" runs off this thread: it asks no one.
                                   if (QThread::currentThread() != QCoreApplication::instance()->thread())
                                       return std::nullopt;
                                   // The QPointer becomes null once the window is destroyed, so a
                                   // late request does not reach a deleted window.
                                   if (!self || self->m_bClosing) return std::nullopt;
                                   return AskLogin(self, host, user);
                               }});

    {
        // Blocks currentItemChanged while the tree is filled, so loading is not taken as a group
        // choice.
        const QSignalBlocker quiet(m_treeGroups);
        // The root is inserted first, because AddGroupPath hangs servers under topLevelItem(0).
        FindOrInsertItem(m_treeGroups, "NewsGroup", nullptr);
        LoadGroupTree();
        if (QTreeWidgetItem* root = m_treeGroups->topLevelItem(0)) root->setExpanded(true);
    }

    // Command buttons stay off until a group is chosen; the server button is re-enabled at once.
    DisableCommandButtons();
    m_chkHeader->setChecked(true);
    m_chkBody->setChecked(true);
    m_btnServers->setEnabled(true);
    m_chkLatestOnly->setChecked(true);
}

void CKestroDlg::UpdateCommandButtons() {
    // Nothing changes while busy; the outermost LeaveBusy calls this again.
    if (m_nBusy > 0) return;
    const bool group = !m_strPath[2].empty();
    m_btnUpdate->setEnabled(group);
    m_btnSync->setEnabled(group);
    m_btnPost->setEnabled(group);
    m_btnReply->setEnabled(Headers().CurrentHandle() != 0);
    m_btnSearch->setEnabled(Headers().HasItems());
    m_btnExit->setEnabled(true);
}

void CKestroDlg::DisableCommandButtons() {
    // The server button is not in this list and stays usable.
    for (QPushButton* b : {m_btnUpdate, m_btnPost, m_btnReply, m_btnSync, m_btnSearch, m_btnExit})
        b->setEnabled(false);
}

void CKestroDlg::LoadGroupTree() {
    for (const store::SelectedGroup& selection : store::ReadSelections(m_strIniPath)) {
        AddGroupPath(selection.host, selection.group);
        ShowUnreadCount(selection.host, selection.group);
    }
}

QTreeWidgetItem* CKestroDlg::AddGroupPath(const std::string& server, const std::string& group) {
    // The server node goes under the root, then one node per name component; only the leaf is made
    // bold and marked as a group.
    QTreeWidgetItem* current =
        FindOrInsertItem(m_treeGroups, server, m_treeGroups->topLevelItem(0));
    for (const std::string& piece : nntp::GroupTreeComponents(group)) {
        QTreeWidgetItem* next = FindOrInsertItem(m_treeGroups, piece, current);
        current->setExpanded(true);
        current = next;
    }
    SetItemBold(current, true);
    MarkGroupItem(current);
    current->setExpanded(true);
    return current;
}

void CKestroDlg::OnGroupSelected() {
    if (m_bClosing) return;
    // Clearing the header tree is also deferred, so a running operation keeps its tree.
    if (m_nBusy > 0) {
        // Carried out when the running operation has ended; a running rebuild stops.
        m_bGroupPending = true;
        m_bAbortBuild = true;
        return;
    }
    {
        // The tree-busy scope covers only the clearing of the header tree.
        const CTreeBusyScope quiet(*this);
        Headers().ClearTree();
    }

    // Not a group (the root, a server, a name component): the current group and the command
    // buttons stay as they are.
    QTreeWidgetItem* selected = m_treeGroups->currentItem();
    if (!selected || !IsGroupItem(selected)) return;
    const CBusyScope busy(*this);

    std::vector<std::string> pathItems;
    // Walks up from the chosen item, inserting at the front, so pathItems runs from the root down.
    for (QTreeWidgetItem* item = selected; item; item = item->parent())
        pathItems.insert(pathItems.begin(), ItemText(item));
    // Slot 0 the root, slot 1 the server, then the components, joined into the dotted name.
    std::string group;
    // Example: {NewsGroup, host, fj, comp} gives group "fj.comp"; empty components are skipped.
    for (std::size_t i = 2; i < pathItems.size(); ++i) {
        if (pathItems[i].empty()) continue;
        if (!group.empty()) group += '.';
        group += pathItems[i];
    }
    m_strPath.fill({});
    m_strPath[0] = pathItems.size() > 0 ? pathItems[0] : std::string();
    m_strPath[1] = pathItems.size() > 1 ? pathItems[1] : std::string();
    m_strPath[2] = group;
    m_groupFiles = store::GroupFiles(m_strWorkDir, m_strPath[1], m_strPath[2]);

    // With a group, the working directory is reset and the group folder is made before an
    // interrupted expiry is finished and the headers are built.
    if (!group.empty()) {
        UpdateCommandButtons();
        std::error_code ec;
        std::filesystem::current_path(m_strWorkDir, ec);
        m_groupFiles.MakeFolder();
        m_pExpiry->FinishInterruptedExpiry();
    } else {
        DisableCommandButtons();
    }
    // Built inside the busy scope, so choices and updates made meanwhile are queued.
    BuildHeaderTree();
}

void CKestroDlg::WireSearch() {
    connect(m_btnSearch, &QPushButton::clicked, this, &CKestroDlg::OnSearch);
    m_edtSearch->installEventFilter(new CEnterPressesButton(m_btnSearch));
}

void CKestroDlg::CreateHideMenu() {
    m_actHideRules = new QAction(QStringLiteral("非表示の規則..."), this);
    m_actHideRules->setObjectName(QStringLiteral("actHideRules"));
    m_actShowHidden = new QAction(QStringLiteral("非表示の記事を表示"), this);
    m_actShowHidden->setObjectName(QStringLiteral("actShowHidden"));
    m_actShowHidden->setCheckable(true);
    connect(m_actHideRules, &QAction::triggered, this, &CKestroDlg::OnHideRules);
    connect(m_actShowHidden, &QAction::toggled, this, &CKestroDlg::OnShowHidden);
    m_treeGroups->setContextMenuPolicy(Qt::CustomContextMenu);
    // The menu is rebuilt on each request; the outbox action is owned by that menu and goes away
    // with it.
    connect(m_treeGroups, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu menu(this);
        menu.addAction(m_actUpdateAll);
        // The articles item is added only when UpdateAllArticlesAction returns one.
        if (QAction* articles = UpdateAllArticlesAction()) menu.addAction(articles);
        menu.addSeparator();
        menu.addAction(m_actHideRules);
        menu.addAction(m_actShowHidden);
        menu.addAction(m_actExpirySettings);
        menu.addAction(m_actExpire);
        menu.addMenu(m_pCharset->MakeMenu(&menu));
        menu.addSeparator();
        QAction* outbox = menu.addAction(QStringLiteral("送信待ちの記事を送る"));
        outbox->setObjectName(QStringLiteral("actSendOutbox"));
        connect(outbox, &QAction::triggered, this, [this] { m_pCompose->OnSendOutbox(); });
        menu.exec(m_treeGroups->viewport()->mapToGlobal(at));
    });
}

void CKestroDlg::CreateExpiryMenu() {
    m_actExpire = new QAction(QStringLiteral("期限切れの削除"), this);
    m_actExpire->setObjectName(QStringLiteral("actExpire"));
    connect(m_actExpire, &QAction::triggered, this, &CKestroDlg::OnExpire);
    m_actExpirySettings = new QAction(QStringLiteral("期限切れの設定..."), this);
    m_actExpirySettings->setObjectName(QStringLiteral("actExpirySettings"));
    connect(m_actExpirySettings, &QAction::triggered, this, &CKestroDlg::OnExpirySettings);
    m_actKeep = new QAction(QStringLiteral("保存する (期限切れで削除しない)"), this);
    m_actKeep->setObjectName(QStringLiteral("actKeep"));
    m_actKeep->setCheckable(true);
    connect(m_actKeep, &QAction::triggered, this, &CKestroDlg::OnKeep);
}

QAction* CKestroDlg::KeepAction() {
    // Returns null when no article is selected; otherwise the check mark is refreshed from the
    // expiry handler before it is shown.
    if (m_pExpiry->SelectedMessageId().empty()) return nullptr;
    m_actKeep->setChecked(m_pExpiry->IsSelectedKept());
    return m_actKeep;
}

// The handlers' commands, with what is on screen.

void CKestroDlg::OnUpdate() {
    // No group chosen or the window closing: the request is dropped rather than queued.
    if (m_strPath[2].empty() || m_bClosing) return;
    if (m_nBusy > 0) {
        // Carried out when the running operation has ended; a running rebuild stops.
        m_bUpdatePending = true;
        m_bAbortBuild = true;
        return;
    }
    m_pUpdate->OnUpdate(m_chkLatestOnly->isChecked());
}

void CKestroDlg::OnSync() { m_pSync->OnSync(m_chkLatestOnly->isChecked()); }

void CKestroDlg::OnSearch() {
    // Focus moves to the search button only when OnSearch returns true.
    if (m_pSearch->OnSearch(m_edtSearch->text(), m_chkHeader->isChecked(), m_chkBody->isChecked()))
        m_btnSearch->setFocus();
}

void CKestroDlg::OnExpire() { m_pExpiry->OnExpire(); }

void CKestroDlg::OnKeep(bool bKeep) { m_pExpiry->OnKeep(bKeep); }

void CKestroDlg::OnSaveArticle() { m_pSaveArticle->OnSaveArticle(m_pExpiry->SelectedMessageId()); }

void CKestroDlg::OnExpirySettings() { m_pExpiry->OnExpirySettings(); }

void CKestroDlg::OnHideRules() { m_pHideRules->OnHideRules(); }

void CKestroDlg::OnShowHidden(bool bShow) { m_pHideRules->OnShowHidden(bShow); }

void CKestroDlg::OnPost() { m_pCompose->OnPost(); }

void CKestroDlg::OnReply() {
    CComposeHandler::SelectedPart selected;
    // A part counts as selected only when it is both current and selected; its name and its
    // kPartDataRole value go to the reply.
    if (const QListWidgetItem* part = m_lstParts->currentItem(); part && part->isSelected())
        selected = {true, part->text().toStdString(), part->data(kPartDataRole).toInt()};
    m_pCompose->OnReply(selected);
}

void CKestroDlg::OnSupersede() {
    CComposeHandler::SelectedPart selected;
    if (const QListWidgetItem* part = m_lstParts->currentItem(); part && part->isSelected())
        selected = {true, part->text().toStdString(), part->data(kPartDataRole).toInt()};
    m_pCompose->OnSupersedeArticle(selected);
}

void CKestroDlg::OnEnvironment() { m_pCompose->OnEnvironment(); }

void CKestroDlg::ShowUnreadCount(const std::string& server, const std::string& group) {
    m_pCounts->ShowUnreadCount(server, group);
}

void CKestroDlg::MarkGroupItem(QTreeWidgetItem* item) { CGroupCounts::MarkGroupItem(item); }

bool CKestroDlg::IsGroupItem(const QTreeWidgetItem* item) { return CGroupCounts::IsGroupItem(item); }

void CKestroDlg::OnServers() {
    CServerDlg dlg(this);
    dlg.m_strIniPath = m_strIniPath;
    dlg.m_strMdbPath = m_strMdbPath;
    const int result = dlg.exec();
    // Runs even on cancel, after the dialog has closed.
    if (!m_bClosing) ReportUnreadableFiles(this);
    if (result != QDialog::Accepted || m_bClosing) return;
    // Rebuilding the group tree is not a choice of group: the header tree stays as it is.
    const QSignalBlocker quiet(m_treeGroups);
    // Rebuilt with the signals blocked, so the current group and header tree are kept.
    m_treeGroups->clear();
    FindOrInsertItem(m_treeGroups, "NewsGroup", nullptr);
    LoadGroupTree();
    if (QTreeWidgetItem* root = m_treeGroups->topLevelItem(0)) root->setExpanded(true);
    m_treeGroups->viewport()->update();
}

void CKestroDlg::OnAddress() {
    CAddressDlg dlg(this);
    dlg.m_strMdbPath = m_strMdbPath;
    dlg.exec();
    if (!m_bClosing) ReportUnreadableFiles(this);
}

void CKestroDlg::ClearArticleView() {
    {
        // Blocked so that clearing the list does not run ShowSelectedPart.
        const QSignalBlocker quiet(m_lstParts);
        m_lstParts->clear();
    }
    // Returns the view to the blank page in the working folder.
    if (m_pHtmlView) m_pHtmlView->NavigatePath(std::filesystem::path(m_strWorkDir) / "kestropb.htm");
}

void CKestroDlg::OnHome() { m_pHtmlView->Navigate(HomeAddress(m_strIniPath)); }

void CKestroDlg::OnBack() { m_pHtmlView->GoBack(); }

void CKestroDlg::OnForward() { m_pHtmlView->GoForward(); }

void CKestroDlg::OnAbout() {
    CAboutDlg about(this);
    about.exec();
}

void CKestroDlg::OnHelp() {
    // Created once and reused; as a child of this window it is freed with it.
    if (!m_pHelp) m_pHelp = new CHelpWindow(this);
    m_pHelp->show();
    m_pHelp->raise();
    m_pHelp->activateWindow();
}

// The placement is saved before the flags are set and the modal run ends.
void CKestroDlg::done(int result) {
    // Ends the modal run; an operation still running on the stack stops at its next step.
    SaveWindowPlacement();
    m_bClosing = true;
    m_bAbortBuild = true;
    QDialog::done(result);
}

void CKestroDlg::closeEvent(QCloseEvent* event) {
    // The same flags as done, for a close from the title bar.
    m_bClosing = true;
    m_bAbortBuild = true;
    QDialog::closeEvent(event);
}

void CKestroDlg::ShowStatusText(const QString& text) { m_stcStatus->setText(text); }

void CKestroDlg::ShowProgressRange(int lower, int upper) { m_prgProgress->setRange(lower, upper); }

void CKestroDlg::ShowProgressPos(int pos) { m_prgProgress->setValue(pos); }

// Returns false once a stop has been asked for, so callers can leave their loops.
bool CKestroDlg::PumpEvents() {
    PumpMessages();
    return !IsStopping();
}

void CKestroDlg::ShowMessageBox(const QString& text) { ShowMessage(this, text); }
