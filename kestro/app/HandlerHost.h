#pragma once
// What the main window's handlers ("更新", "同期", "検索", expiry, the hide rules, "投稿" and
// "返信") see of the window: the status line and the progress bar, the event pump with the
// user's stop, the current group's files, the header pane, the command buttons, a parent for
// their dialogs and messages, and the header tree's rebuild. CKestroDlg is the host; tests give
// the handlers a host of their own.
//
//   void CKestroDlg::OnExpire() { m_pExpiry->OnExpire(); }
//   void CExpiryHandler::OnExpire() {
//       if (m_host.IsBusy() || m_host.IsClosing()) return;
//       ...
//       m_host.BuildHeaderTree();
//       m_host.ShowStatusText(...);
//   }
//
// Every long operation holds a CBusyScope while it runs, and "更新", "同期" and "検索" a
// CStopScope too: the host keeps the one re-entry rule (only the end of the outermost operation
// restores the command buttons and carries out a command given meanwhile).
#include <QString>
#include <string>

class QWidget;
class CHeaderPane;
namespace store {
class GroupFiles;
}

namespace kestro {

class IHandlerHost {
public:
    // The status line and the progress bar (the range starts at 0).
    virtual void ShowStatusText(const QString& text) = 0;
    virtual void ShowProgressRange(int lower, int upper) = 0;
    virtual void ShowProgressPos(int pos) = 0;

    // Handles the events waiting; false once the running operation is to stop (IsStopping).
    virtual bool PumpEvents() = 0;
    // True once the window is closing: long operations stop at their next step.
    virtual bool IsClosing() const = 0;
    // True once the window is closing or the user stopped the running operation.
    virtual bool IsStopping() const = 0;
    // True while a long operation runs (a CBusyScope is held).
    virtual bool IsBusy() const = 0;

    // The current server's and group's files (an empty group when none is chosen); the settings
    // file kestro.ini and the address book kestro.mdb.
    virtual const store::GroupFiles& CurrentGroupFiles() const = 0;
    virtual const std::string& SettingsPath() const = 0;
    virtual const std::string& AddressBookPath() const = 0;

    // The header tree and the header index.
    virtual CHeaderPane& Headers() = 0;
    // Rebuilds the header tree from the current group's header database.
    virtual void BuildHeaderTree() = 0;
    // Shows what an update added to the header database; the whole tree is built again only when
    // the rows held before changed.
    virtual void RefreshHeaderTree() { BuildHeaderTree(); }
    // Empties the article view and the part list (the start page shown again): what they showed
    // no longer goes with the header tree.
    virtual void ClearArticleView() = 0;

    // The command buttons: all disabled during a long operation / following the state (nothing
    // while a CBusyScope is held: the end of the outermost operation does it).
    virtual void DisableCommandButtons() = 0;
    virtual void UpdateCommandButtons() = 0;

    // The parent of the handlers' dialogs; a message to the user (a modal box over the window).
    virtual QWidget* MessageParent() = 0;
    virtual void ShowMessageBox(const QString& text) = 0;

protected:
    ~IHandlerHost() = default;

private:
    friend class CBusyScope;
    friend class CStopScope;
    friend class CTreeBusyScope;
    virtual void EnterBusy() = 0;
    virtual void LeaveBusy() = 0;
    // True for the outermost stoppable operation (it shows the stop control).
    virtual bool EnterStoppable() = 0;
    virtual void LeaveStoppable(bool outer) = 0;
    // Sets whether the header tree's notifications are ignored; gives back the value before.
    virtual int ExchangeTreeBusy(int busy) = 0;
};

// Held by every long operation that pumps events.
class CBusyScope {
public:
    explicit CBusyScope(IHandlerHost& host) : m_host(host) { m_host.EnterBusy(); }
    ~CBusyScope() { m_host.LeaveBusy(); }
    CBusyScope(const CBusyScope&) = delete;
    CBusyScope& operator=(const CBusyScope&) = delete;

private:
    IHandlerHost& m_host;
};

// Held by "更新", "同期" and "検索" while they run: the user may stop them (the stop control, or
// Escape), and IsStopping then says so.
class CStopScope {
public:
    explicit CStopScope(IHandlerHost& host) : m_host(host), m_bOuter(host.EnterStoppable()) {}
    ~CStopScope() { m_host.LeaveStoppable(m_bOuter); }
    CStopScope(const CStopScope&) = delete;
    CStopScope& operator=(const CStopScope&) = delete;

private:
    IHandlerHost& m_host;
    bool m_bOuter;
};

// The header tree's notifications that the program itself causes are ignored for its life (a
// selection made by the program does not open the article).
class CTreeBusyScope {
public:
    explicit CTreeBusyScope(IHandlerHost& host) : m_host(host), m_nSaved(host.ExchangeTreeBusy(1)) {}
    ~CTreeBusyScope() { m_host.ExchangeTreeBusy(m_nSaved); }
    CTreeBusyScope(const CTreeBusyScope&) = delete;
    CTreeBusyScope& operator=(const CTreeBusyScope&) = delete;

private:
    IHandlerHost& m_host;
    int m_nSaved;
};

}  // namespace kestro
