#pragma once
// The compose dialog's tests: the main window fixture with a private temporary folder of the
// test's own (part files, body files and previews go there), and the dialog's controls by id.
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "kestro/compose/dialogs/CPostDlg.h"
#include "tests/app/AppFixture.h"

class ComposeTest : public AppTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The private temporary folder: nothing but what the test left there.
    std::filesystem::path Temp() const;

    template <class T>
    static T* Control(QWidget* dlg, int id) {
        auto* c = dlg->findChild<T*>(QStringLiteral("ctl%1").arg(id));
        EXPECT_NE(c, nullptr) << id;
        return c;
    }
    static QLineEdit* Edit(QWidget* dlg, int id) { return Control<QLineEdit>(dlg, id); }
    static QPlainTextEdit* Body(QWidget* dlg) { return Control<QPlainTextEdit>(dlg, 1030); }
    static QCheckBox* HtmlBox(QWidget* dlg) { return Control<QCheckBox>(dlg, 1009); }

private:
    std::string m_oldTmpDir;
    bool m_bHadTmpDir = false;
};
