#pragma once
// The newsreader's main window (template 102): group tree, header tree, HTML view, command
// buttons, status line and progress bar. Every feature runs to its end inside the handler of
// the control that started it, pumping events between its steps. The handlers of "更新", "同期",
// "検索", expiry, the hide rules, "投稿" and "返信" are classes of their own over the window as
// their host (IHandlerHost); the slots below hand them what is on screen. Layout, the reading
// keys, the stop control, the header tree's build and the article display are the window's own.
#include <QDialog>
#include <QIcon>
#include <QPixmap>
#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kestro/app/AppSettings.h"
#include "kestro/app/HandlerHost.h"
#include "kestro/app/HeaderPane.h"
#include "kestro/store/StoreFigures.h"
#include "kestro/app/MainLayout.h"
#include "kestro/nntp/Outcome.h"
#include "kestro/store/GroupFiles.h"

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class QTreeView;
class QListView;
class CHtmlViewCtl;
namespace kestro {
class CComposeHandler;
class CExpiryHandler;
class CGroupCharsetHandler;
class CMessageIdHandler;
class CGroupCounts;
class CHeaderSearchHandler;
class CHeaderUpdateHandler;
class CHideRulesHandler;
class CSaveArticleHandler;
class CSynchroniseHandler;
class CUpdateAllHandler;
}  // namespace kestro

class CKestroDlg : public QDialog, public kestro::IHandlerHost {
    Q_OBJECT
public:
    explicit CKestroDlg(QWidget* parent = nullptr);
    ~CKestroDlg() override;

    // Command buttons: enabled from the current state / all disabled during a long operation.
    // While a long operation runs (see CBusyScope) UpdateCommandButtons does nothing: the end of
    // the outermost operation lets the buttons follow the state.
    void UpdateCommandButtons() override;
    void DisableCommandButtons() override;

    // Rebuilds the header tree and the header index from the current group's header database.
    void BuildHeaderTree() override;
    void RefreshHeaderTree() override;
    void ClearArticleView() override;

    // Group tree.
    void LoadGroupTree();
    QTreeWidgetItem* AddGroupPath(const std::string& server, const std::string& group);

    // The header tree and the header index, their items, handles and lines.
    CHeaderPane& Headers() override { return *m_pHeaders; }
    const CHeaderPane& Headers() const { return *m_pHeaders; }

    // The status line and the progress bar of the long operations (the range starts at 0).
    void ShowStatusText(const QString& text) override;
    void ShowProgressRange(int lower, int upper) override;
    void ShowProgressPos(int pos) override;
    // Handles the events waiting; false once the running operation is to stop.
    bool PumpEvents() override;

    // The status line after an article's download broke off.
    static QString ArticleNotFetchedText();
    static QString NoUnreadText();  // "N" / "P" found no unread article

    // Splits the cached article into part files and fills the part list; true for a text body.
    bool SplitArticle(const std::filesystem::path& article);

    // The current server's and group's files, made when the group was chosen (the folder is the
    // server folder when the chosen item names no group).
    const store::GroupFiles& CurrentGroupFiles() const override { return m_groupFiles; }
    // kestro.ini and kestro.mdb of the working folder.
    const std::string& SettingsPath() const override { return m_strIniPath; }
    const std::string& AddressBookPath() const override { return m_strMdbPath; }

    // This window, the parent of the handlers' dialogs; a message box over it.
    QWidget* MessageParent() override { return this; }
    void ShowMessageBox(const QString& text) override;

    // True once the window is closing: long operations stop at their next step.
    bool IsClosing() const override { return m_bClosing; }
    // True once the window is closing or the user stopped the running "更新", "同期", "検索" or
    // article download (the stop control, or Escape): the operation ends at its next step,
    // keeping what was stored.
    bool IsStopping() const override { return m_bClosing || m_bStopAsked; }

    // Held by "更新", "同期", "検索" and an article's download while they run: the stop control
    // (objectName "ctlStop", "中止") shows over the right end of the status line, and Escape stops
    // the operation instead of closing the window.
    using CStopScope = kestro::CStopScope;

    // Held by every long operation that pumps events (the group choice, the header tree build,
    // the header update, the article display, and whatever later pumps). One rule for all of
    // them: only the end of the outermost operation enables the command buttons again, and a
    // command given while one is held is not carried out at once: a group choice or "更新" is
    // remembered, a running header tree build stops at its next row, and the command is carried
    // out when the last operation has ended. So no two of them ever interleave.
    using CBusyScope = kestro::CBusyScope;
    bool IsBusy() const override { return m_nBusy > 0; }

    // Sets m_bTreeBusy for its life, so the header tree's notifications that the program itself
    // causes are ignored, and gives back what it held before.
    using CTreeBusyScope = kestro::CTreeBusyScope;

    // Members other parts of the program read and write.
    CHtmlViewCtl* m_pHtmlView = nullptr;
    int m_bTreeBusy = 0;
    int m_bShowing = 0;
    std::vector<QPixmap> m_imlHeaders;
    std::array<std::string, 20> m_strPath;
    std::array<std::string, 256> m_strThread;
    std::string m_strWorkDir;
    std::string m_strIniPath;
    std::string m_strMdbPath;
    QListView* m_lstHeaderIndex = nullptr;

    QLabel* m_stcStatus = nullptr;
    QCheckBox* m_chkLatestOnly = nullptr;
    QListWidget* m_lstParts = nullptr;
    QPushButton* m_btnServers = nullptr;
    QPushButton* m_btnExit = nullptr;
    QLineEdit* m_edtSearch = nullptr;
    QPushButton* m_btnSearch = nullptr;
    QCheckBox* m_chkBody = nullptr;
    QCheckBox* m_chkHeader = nullptr;
    QPushButton* m_btnSync = nullptr;
    QPushButton* m_btnReply = nullptr;
    QPushButton* m_btnPost = nullptr;
    QPlainTextEdit* m_edtText = nullptr;
    QProgressBar* m_prgProgress = nullptr;
    QTreeView* m_treeHeaders = nullptr;
    QPushButton* m_btnUpdate = nullptr;
    QPushButton* m_btnStop = nullptr;
    QTreeWidget* m_treeGroups = nullptr;
    QIcon m_hIcon;

    // The window that grows (WindowLayout.cpp): the splitters' offsets from their template
    // places, kept within their limits; the controls placed for the window's size.
    QPoint SplitOffsets() const { return m_split; }
    void MoveSplitters(QPoint split);
    void LayOutControls();

    // Reading by keyboard and the read marks (ReadingKeys.cpp). Each works on the header tree's
    // current article; the status line says when there is nothing to do.
    void OpenNextUnread();           // "N", and Space at the end of the article
    void OpenPreviousUnread();       // "P"
    void OpenSelected();             // Enter
    void ToggleSelectedRead();       // "M"
    void MarkThreadRead();           // "T"
    void MarkGroupRead();            // Ctrl+Shift+M
    void PageView(bool forward);     // Space, Shift+Space
    void ExpandThread(bool expand);  // "+", "-"
    void ZoomView(int steps);        // Ctrl+wheel, Ctrl++, Ctrl+-
    // The header tree's context menu for the article of handle (0: none under the pointer).
    QMenu* MakeHeaderMenu(long long item);

    // Unread counts (GroupCounts.cpp): the group tree shows "name (n)", bold while n > 0, for a
    // chosen group with a header database; the current group's count after every change.
    void ShowUnreadCount(const std::string& server, const std::string& group);
    void ShowCurrentUnreadCount() { ShowUnreadCount(m_strPath[1], m_strPath[2]); }
    // A chosen group's item (its label may carry a count, its bold follows the count).
    static void MarkGroupItem(QTreeWidgetItem* item);
    static bool IsGroupItem(const QTreeWidgetItem* item);

public slots:
    void OnGroupSelected();
    void OnHeaderSelChanged(long long current);  // a header handle; 0 for none
    void ShowSelectedPart();
    void OnServers();
    void OnAddress();      // "住所録": the address book dialog
    void OnUpdate();       // "更新": the header update of the current group
    void OnPost();         // "投稿": a new article for the current group
    void OnReply();        // "返信": a reply to the selected article
    void OnSupersede();    // a replacement of the selected article, the user's own
    void OnEnvironment();  // "環境": the user's name, address and signature
    void OnSync();         // "同期": the header update, then every article not yet cached
    // "すべて更新" (the group tree's menu, F5): every chosen group's headers, in the background
    void OnUpdateAll();
    void OnSearch();       // "検索": the next article holding the search text
    void OnStop();  // the stop control, or Escape, while "更新", "同期", "検索" or a download run
    void OnHideRules();    // "非表示の規則...": the rules dialog; the current group re-marked
    void OnShowHidden(bool bShow);  // "非表示の記事を表示": hidden articles shown greyed
    void OnExpire();                // "期限切れの削除": expiry of the current group
    void OnKeep(bool bKeep);        // the keep mark of the selected article
    void OnSaveArticle();           // "記事を保存...": the selected article as a message file
    // "期限切れの設定...": the expiry limits of the current group or of every group
    void OnExpirySettings();
    void OnHome();
    void OnBack();
    void OnForward();
    void OnAbout();
    // "Message-ID を開く...": asks for an id (a small input dialog) and shows its article.
    void OnOpenMessageId();
    void ShowMessageIdArticle(const QString& text);
    // "親記事を開く" (^): the parent of the selected article, by the id its References end with,
    // from the cache or the server, even outside the stored range.
    void OnOpenParent();
    void OnHelp();
    void done(int result) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void EnterBusy() override;
    void LeaveBusy() override;
    bool EnterStoppable() override;
    void LeaveStoppable(bool outer) override;
    int ExchangeTreeBusy(int busy) override;

    void CreateControls();
    void SetUpLayout();          // after the controls: their anchors, the splitters, the placement
    void SaveWindowPlacement();  // when the window closes, when anything changed
    void SetUpReadingKeys();
    bool OnReadingKey(QKeyEvent* event);  // true when the key was one of the reader's
    void OpenUnread(bool next);
    // With no unread article left in the group: asks to go on to the next chosen group that has
    // some, and opens its first.
    void OfferNextUnreadGroup();
    // The server and dotted group name of a group tree item.
    static std::pair<std::string, std::string> GroupOfItem(const QTreeWidgetItem* item);
    void WatchView(QObject* child);  // the view's input widget: keys and Ctrl+wheel
    void CreateStopControl();
    // The handlers, over this window as their host.
    void CreateHandlers();
    // The group tree's menu (hide rules, expiry) and the keep command of the header tree's.
    void CreateHideMenu();
    void CreateExpiryMenu();
    // The current group's tooltip: its headers, hidden ones and cache.
    void ShowStoreFigures(long nRows, long nHidden, bool bCacheAsBefore = false);
    store::StoreFigures m_lastFigures;  // of the group m_strFiguresGroup names
    std::string m_strFiguresGroup;
    // The header tree's columns: widths and sort kept in kestro.ini (HeaderTree.cpp).
    void SetUpHeaderColumns();
    void ApplyHeaderColumns();
    void SaveHeaderColumns();
    std::string m_strHeaderColumns;  // as last read or written
    // The keep command, ticked as the selected article is marked; null without an article.
    QAction* KeepAction();
    void WireSearch();  // "検索", and Enter in the search field
    // "すべて更新" (UpdateAllWindow.cpp): its command, key and start; each group's end shown.
    void CreateUpdateAll();
    // "すべて更新で記事も取得", ticked as the current group's setting; null without a group.
    QAction* UpdateAllArticlesAction();
    void OnGroupUpdated(const store::GroupFiles& files);
    // Brings the current group's header tree up to its store keeping the selected article and
    // the scroll; once the running operation has ended when one runs.
    void RefreshHeaderTreeWhenIdle();
    void OnInitDialog();

    int m_nBusy = 0;
    bool m_bGroupPending = false;
    bool m_bUpdatePending = false;
    bool m_bAbortBuild = false;
    bool m_bClosing = false;
    std::unique_ptr<CHeaderPane> m_pHeaders;
    store::GroupFiles m_groupFiles;
    bool m_bStoppable = false;
    bool m_bStopAsked = false;
    class QWidget* m_pHelp = nullptr;

    struct LaidOut {
        QWidget* widget;
        QRect rect;  // on the template
        kestro::Anchor anchor;
    };
    std::vector<LaidOut> m_laidOut;
    QSize m_templateSize;
    kestro::SplitLimits m_splitLimits;
    QPoint m_split;
    QPoint m_splitAtPress;
    double m_dZoom = 1.0;  // the view's zoom, given again to every page it loads
    kestro::WindowPlacement m_placementAtStart;
    bool m_bPlacementSaved = false;
    QAction* m_actHideRules = nullptr;   // "actHideRules"
    QAction* m_actShowHidden = nullptr;  // "actShowHidden", checkable
    QAction* m_actExpire = nullptr;      // "actExpire"
    QAction* m_actKeep = nullptr;        // "actKeep", checkable
    QAction* m_actExpirySettings = nullptr;  // "actExpirySettings"
    QAction* m_actUpdateAll = nullptr;       // "actUpdateAll"
    QAction* m_actUpdateAllArticles = nullptr;  // "actUpdateAllArticles", checkable
    bool m_bRefreshPending = false;

    std::unique_ptr<kestro::CHideRulesHandler> m_pHideRules;
    std::unique_ptr<kestro::CExpiryHandler> m_pExpiry;
    std::unique_ptr<kestro::CGroupCharsetHandler> m_pCharset;
    std::unique_ptr<kestro::CMessageIdHandler> m_pMessageId;
    std::unique_ptr<kestro::CHeaderUpdateHandler> m_pUpdate;
    std::unique_ptr<kestro::CSynchroniseHandler> m_pSync;
    std::unique_ptr<kestro::CHeaderSearchHandler> m_pSearch;
    std::unique_ptr<kestro::CComposeHandler> m_pCompose;
    std::unique_ptr<kestro::CSaveArticleHandler> m_pSaveArticle;
    std::unique_ptr<kestro::CGroupCounts> m_pCounts;
    std::unique_ptr<kestro::CUpdateAllHandler> m_pUpdateAll;  // last: its run ends first
};
