#pragma once
// Expiry in the main window: after "更新" and from the group tree's menu ("期限切れの削除"), with
// what it freed on the status line; its limits ("期限切れの設定...", CExpiryDlg); the keep mark of
// the header tree's current article ("保存する (期限切れで削除しない)").
#include <QString>
#include <string>

#include "kestro/app/HandlerHost.h"

namespace kestro {

class CExpiryHandler {
public:
    explicit CExpiryHandler(IHandlerHost& host) : m_host(host) {}

    // "期限切れの削除": the current group's expiry, the header tree rebuilt, and what went (or
    // that nothing did) on the status line.
    void OnExpire();
    // The current group's expiry by the settings; what it freed (empty when nothing went).
    QString RunExpiry();
    // What a killed expiry of the current group left behind, finished when the group is opened;
    // what it removed goes on the status line.
    void FinishInterruptedExpiry();
    // "期限切れの設定...": the limits of the current group, or of every group when none is chosen.
    void OnExpirySettings();

    // The message id of the header tree's current article (empty when none); its keep mark.
    std::string SelectedMessageId() const;
    bool IsSelectedKept() const;
    void OnKeep(bool bKeep);

private:
    IHandlerHost& m_host;
};

}  // namespace kestro
