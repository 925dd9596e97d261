#pragma once
// The newsreader's main window (template 102): group tree, header tree, HTML view, command
// buttons, status line and progress bar. Every feature runs to its end inside the handler of
// the control that started it, pumping events between its steps.
#include <QDialog>
#include <QIcon>
#include <QPixmap>
#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kestro/app/AppSettings.h"
#include "kestro/app/HeaderPane.h"
#include "kestro/app/MainLayout.h"
#include "kestro/nntp/Outcome.h"
#include "kestro/store/GroupFiles.h"
#include "kestro/store/HideRules.h"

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
class CHtmlViewCtl;
namespace compose {
struct ReplySetup;
}

class CKestroDlg : public QDialog {
    Q_OBJECT
public:
    explicit CKestroDlg(QWidget* parent = nullptr);
    ~CKestroDlg() override;

    // Command buttons: enabled from the current state / all disabled during a long operation.
    // While a long operation runs (see CBusyScope) UpdateCommandButtons does nothing: the end of
    // the outermost operation lets the buttons follow the state.
    void UpdateCommandButtons();
    void DisableCommandButtons();

    // Rebuilds the header tree and the header index from the current group's header database.
    void BuildHeaderTree();

    // Group tree.
    void LoadGroupTree();
    QTreeWidgetItem* AddGroupPath(const std::string& server, const std::string& group);

    // The header tree and the header index, their items, handles and lines.
    CHeaderPane& Headers() { return *m_pHeaders; }
    const CHeaderPane& Headers() const { return *m_pHeaders; }

    // The status line and the progress bar of the long operations (the range starts at 0).
    void ShowStatusText(const QString& text);
    void ShowProgressRange(int lower, int upper);
    void ShowProgressPos(int pos);

    // The status line after an article's download broke off.
    static QString ArticleNotFetchedText();

    // Splits the cached article into part files and fills the part list; true for a text body.
    bool SplitArticle(const std::filesystem::path& article);

    // The current server's and group's files, made when the group was chosen (the folder is the
    // server folder when the chosen item names no group).
    const store::GroupFiles& CurrentGroupFiles() const { return m_groupFiles; }

    // True once the window is closing: long operations stop at their next step.
    bool IsClosing() const { return m_bClosing; }
    // True once the window is closing or the user stopped the running "更新", "同期", "検索" or
    // article download (the stop control, or Escape): the operation ends at its next step,
    // keeping what was stored.
    bool IsStopping() const { return m_bClosing || m_bStopAsked; }

    // Held by "更新", "同期", "検索" and an article's download while they run: the stop control (objectName "ctlStop",
    // "中止") shows over the right end of the status line, and Escape stops the operation instead
    // of closing the window.
    class CStopScope {
    public:
        explicit CStopScope(CKestroDlg& dlg);
        ~CStopScope();
        CStopScope(const CStopScope&) = delete;
        CStopScope& operator=(const CStopScope&) = delete;

    private:
        CKestroDlg& m_dlg;
        bool m_bOuter;
    };

    // Held by every long operation that pumps events (the group choice, the header tree build,
    // the header update, the article display, and whatever later pumps). One rule for all of
    // them: only the end of the outermost operation enables the command buttons again, and a
    // command given while one is held is not carried out at once: a group choice or "更新" is
    // remembered, a running header tree build stops at its next row, and the command is carried
    // out when the last operation has ended. So no two of them ever interleave.
    class CBusyScope {
    public:
        explicit CBusyScope(CKestroDlg& dlg);
        ~CBusyScope();
        CBusyScope(const CBusyScope&) = delete;
        CBusyScope& operator=(const CBusyScope&) = delete;

    private:
        CKestroDlg& m_dlg;
    };
    bool IsBusy() const { return m_nBusy > 0; }

    // Sets m_bTreeBusy for its life, so the header tree's notifications that the program itself
    // causes are ignored, and gives back what it held before.
    class CTreeBusyScope {
    public:
        explicit CTreeBusyScope(CKestroDlg& dlg) : m_dlg(dlg), m_nSaved(dlg.m_bTreeBusy) {
            m_dlg.m_bTreeBusy = 1;
        }
        ~CTreeBusyScope() { m_dlg.m_bTreeBusy = m_nSaved; }
        CTreeBusyScope(const CTreeBusyScope&) = delete;
        CTreeBusyScope& operator=(const CTreeBusyScope&) = delete;

    private:
        CKestroDlg& m_dlg;
        int m_nSaved;
    };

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
    QListWidget* m_lstHeaderIndex = nullptr;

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
    QTreeWidget* m_treeHeaders = nullptr;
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
    // The header tree's context menu for item (null: no article under the pointer).
    QMenu* MakeHeaderMenu(QTreeWidgetItem* item);

    // Unread counts (GroupCounts.cpp): the group tree shows "name (n)", bold while n > 0, for a
    // chosen group with a header database; the current group's count after every change.
    void ShowUnreadCount(const std::string& server, const std::string& group);
    void ShowCurrentUnreadCount() { ShowUnreadCount(m_strPath[1], m_strPath[2]); }
    // A chosen group's item (its label may carry a count, its bold follows the count).
    static void MarkGroupItem(QTreeWidgetItem* item);
    static bool IsGroupItem(const QTreeWidgetItem* item);

public slots:
    void OnGroupSelected();
    void OnHeaderSelChanged(QTreeWidgetItem* current);
    void ShowSelectedPart();
    void OnServers();
    void OnAddress();      // "住所録": the address book dialog
    void OnUpdate();       // "更新": the header update of the current group
    void OnPost();         // "投稿": a new article for the current group
    void OnReply();        // "返信": a reply to the selected article
    void OnEnvironment();  // "環境": the user's name, address and signature
    void OnSync();         // "同期": the header update, then every article not yet cached
    void OnSearch();       // "検索": the next article holding the search text
    void OnStop();  // the stop control, or Escape, while "更新", "同期", "検索" or a download run
    void OnHideRules();    // "非表示の規則...": the rules dialog; the current group re-marked
    void OnShowHidden(bool bShow);  // "非表示の記事を表示": hidden articles shown greyed
    void OnExpire();                // "期限切れの削除": expiry of the current group
    void OnKeep(bool bKeep);        // the keep mark of the selected article
    // "期限切れの設定...": the expiry limits of the current group or of every group
    void OnExpirySettings();
    void OnHome();
    void OnBack();
    void OnForward();
    void OnAbout();
    void OnHelp();
    void done(int result) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateControls();
    void SetUpLayout();          // after the controls: their anchors, the splitters, the placement
    void SaveWindowPlacement();  // when the window closes, when anything changed
    void SetUpReadingKeys();
    bool OnReadingKey(QKeyEvent* event);  // true when the key was one of the reader's
    void OpenUnread(bool next);
    void WatchView(QObject* child);  // the view's input widget: keys and Ctrl+wheel
    void CreateStopControl();
    // The group tree's menu of the hide rules.
    void CreateHideMenu();
    std::filesystem::path HideRulesPath() const;
    // The rules file of the working folder; m_strHideProblem says what is wrong with it.
    store::HideRulesFile LoadHideRulesFile();
    // "非表示 N 件" and what is wrong with the rules file; empty when neither.
    QString HiddenStatusText() const;
    // The current group's tooltip: its headers, hidden ones and cache.
    void ShowStoreFigures(long nRows, long nHidden);
    // Expiry: the menus; the selected article's message id; a run over the current group with
    // what it freed (empty when nothing went).
    void CreateExpiryMenu();
    std::string SelectedMessageId() const;
    // The keep command, ticked as the selected article is marked; null without an article.
    QAction* KeepAction();
    QString RunExpiry();
    // What a killed expiry of the current group left behind, finished when the group is opened;
    // what it removed goes on the status line.
    void FinishInterruptedExpiry();
    // Ends with the update's outcome shown (a message, or the status line for a stop).
    nntp::Outcome RunHeaderUpdate();
    void WireSearch();  // "検索", and Enter in the search field
    void OnInitDialog();
    // "投稿" and "返信": whether a compose dialog may open now; the compose dialog for the
    // current group, the header tree rebuilt when it has closed.
    bool MayCompose();
    void RunPostDlg(const compose::ReplySetup& reply);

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
    // "actExpirySettings"
    QAction* m_actExpirySettings = nullptr;
    bool m_bShowHidden = false;
    long m_nHiddenRows = 0;        // in the current group, at the last build of the tree
    std::string m_strHideProblem;  // Shift-JIS; empty when the rules file is sound
};
