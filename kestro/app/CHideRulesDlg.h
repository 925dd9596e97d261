#pragma once
// "非表示の規則": the hide rules of the working folder's rules file, one a line, edited as text.
// OK refuses lines that are no rule (with the line and the reason) and characters Shift-JIS
// cannot hold; else it writes the file in the encoding it was read in (Shift-JIS for a new
// file). A file that could not be read is not shown and never written over: OK is off. The
// rules' format is shown in the dialog.
#include <QDialog>
#include <filesystem>

#include "kestro/store/HideRules.h"

class QLabel;
class QPlainTextEdit;

class CHideRulesDlg : public QDialog {
    Q_OBJECT
public:
    CHideRulesDlg(std::filesystem::path rulesFile, QWidget* parent = nullptr);

    QPlainTextEdit* m_edtRules = nullptr;  // "ctlHideRules"
    QLabel* m_stcProblem = nullptr;        // "ctlHideProblem": what is wrong with the file

public slots:
    void accept() override;

private:
    std::filesystem::path m_rulesFile;
    store::HideRulesEncoding m_encoding = store::HideRulesEncoding::Sjis;
    bool m_bUnreadable = false;
};
