#pragma once
// The hide rules in the main window: "非表示の規則..." (the rules dialog, the current group's
// rows marked again at once when the rules change), "非表示の記事を表示" (hidden articles shown
// greyed), the working folder's rules file, and what the status line says about both.
#include <QString>
#include <filesystem>
#include <string>

#include "kestro/app/HandlerHost.h"
#include "kestro/store/HideRules.h"

namespace kestro {

class CHideRulesHandler {
public:
    explicit CHideRulesHandler(IHandlerHost& host) : m_host(host) {}

    void OnHideRules();
    void OnShowHidden(bool bShow);
    // Whether the header tree shows hidden articles (greyed).
    bool ShowHidden() const { return m_bShowHidden; }

    // The working folder's rules file, read; HiddenStatusText then names what is wrong with it.
    std::filesystem::path RulesPath() const;
    store::HideRulesFile LoadRulesFile();
    // The hidden rows of the current group at the last build of the header tree.
    void SetHiddenCount(long nHidden) { m_nHiddenRows = nHidden; }
    // "非表示 N 件" and what is wrong with the rules file; empty when neither.
    QString HiddenStatusText() const;

private:
    IHandlerHost& m_host;
    bool m_bShowHidden = false;
    long m_nHiddenRows = 0;
    std::string m_strHideProblem;  // Shift-JIS; empty when the rules file is sound
};

}  // namespace kestro
