#pragma once
// The newsreader's main window (template 102): group tree, header tree, HTML view, command
// buttons, status line and progress bar. Every feature runs to its end inside the handler of
// the control that started it, pumping events between its steps.
#include <QDialog>
#include <QIcon>
#include <QPixmap>
#include <array>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kestro/nntp/Outcome.h"
#include "kestro/store/GroupFiles.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class CHtmlViewCtl;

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

    // The header index: line i's Shift-JIS text, the number of lines, appending a line.
    std::string GetIndexLine(int i) const;
    int GetIndexCount() const;
    void AppendIndexLine(const std::string& line);

    // The header tree item of an index line's handle; null when there is none (any more).
    QTreeWidgetItem* ItemFromHandle(long long handle) const;
    static long long HandleOfItem(const QTreeWidgetItem* item);
    // Sets a header tree item's images (indexes 0 to 7).
    static void SetItemImages(QTreeWidgetItem* item, int normal, int selected);

    // The status line after an article's download broke off.
    static QString ArticleNotFetchedText();

    // Splits the cached article into part files and fills the part list; true for a text body.
    bool SplitArticle(const std::filesystem::path& article);

    // The current server's and group's files (the folder is the server folder when no group is
    // chosen).
    store::GroupFiles CurrentGroupFiles() const;

    // True once the window is closing: long operations stop at their next step.
    bool IsClosing() const { return m_bClosing; }
    // True once the window is closing or the user stopped the running "更新", "同期" or "検索"
    // (the stop control, or Escape): the operation ends at its next step, keeping what was stored.
    bool IsStopping() const { return m_bClosing || m_bStopAsked; }

    // Held by "更新", "同期" and "検索" while they run: the stop control (objectName "ctlStop",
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
    void OnStop();         // the stop control, or Escape, while "更新", "同期" or "検索" run
    void OnHome();
    void OnBack();
    void OnForward();
    void OnAbout();
    void OnHelp();
    void done(int result) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void CreateControls();
    void CreateStopControl();
    // Ends with the update's outcome shown (a message, or the status line for a stop).
    Outcome RunHeaderUpdate();
    void WireSearch();  // "検索", and Enter in the search field
    void OnInitDialog();
    // Header tree rows made but not yet in the tree or the index.
    struct PendingRows {
        std::vector<QTreeWidgetItem*> top;
        std::vector<std::pair<QTreeWidgetItem*, QTreeWidgetItem*>> children;  // parent shown
        std::vector<QTreeWidgetItem*> expand;
        std::vector<std::string> lines;
        long count = 0;  // items made since the last flush
        long Size() const { return count; }
    };
    void BuildHeaderTreeRows();
    void FlushPendingRows(PendingRows& pending);
    void ClearHeaderTree();
    void SelectIndexLineOf(const QTreeWidgetItem* item);

    int m_nBusy = 0;
    bool m_bGroupPending = false;
    bool m_bUpdatePending = false;
    bool m_bAbortBuild = false;
    bool m_bClosing = false;
    bool m_bStoppable = false;
    bool m_bStopAsked = false;
    long long m_nNextHandle = 1;
    std::unordered_map<long long, QTreeWidgetItem*> m_handles;
    class QWidget* m_pHelp = nullptr;
};
