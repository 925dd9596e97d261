// The environment dialog driven as a person does: "設定" follows the name and address, the
// values go to kestro.ini and come back whole; a failed write keeps the dialog open.
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "kestro/personal/dialogs/CEnvDlg.h"
#include "platform/Profile.h"
#include "tests/app/AppFixture.h"

namespace {

class EnvDlgTest : public AppTest {
protected:
    // Opens the dialog on the given ini path, set before show(), and processes pending events
    // before returning.
    std::unique_ptr<CEnvDlg> Open(const std::filesystem::path& ini) {
        auto dlg = std::make_unique<CEnvDlg>();
        dlg->m_strIniPath = ini.string();
        dlg->show();
        QCoreApplication::processEvents();
        return dlg;
    }
    // Defaults to kestro.ini in the work folder, the file Sig reads.
    std::unique_ptr<CEnvDlg> Open() { return Open(m_work / "kestro.ini"); }
    template <class T>
    static T* Control(CEnvDlg& dlg, int id) {
        auto* c = dlg.findChild<T*>(QStringLiteral("ctl%1").arg(id));
        EXPECT_NE(c, nullptr) << id;
        return c;
    }
    // "SIG" as stored, however long.
    std::string Sig() const {
        return platform::GetPrivateProfileString("ENVIRONMENT", "SIG", "<none>", 1 << 20,
                                                 m_work / "kestro.ini");
    }
};

// In the cases the values come from the ini as the dialog opens. Afterwards, typing shows that the
// button follows the two boxes live, and a lone space counts as text.
TEST_F(EnvDlgTest, SetIsUsableExactlyWhileNameAndAddressHoldText) {
    struct Case {
        const char* ini;
        bool enabled;
    } const cases[] = {
        {"[ENVIRONMENT]\nNAME=Taro\nEMAIL=t@x\n", true},
        {"[ENVIRONMENT]\nNAME=Taro\n", false},
        {"[ENVIRONMENT]\nEMAIL=t@x\n", false},
        {"", false},
    };
    for (const Case& c : cases) {
        WriteIni(c.ini);
        auto dlg = Open();
        EXPECT_EQ(Control<QPushButton>(*dlg, 1)->isEnabled(), c.enabled) << c.ini;
    }

    WriteIni("");
    auto dlg = Open();
    auto* set = Control<QPushButton>(*dlg, 1);
    auto* name = Control<QLineEdit>(*dlg, 1013);
    auto* email = Control<QLineEdit>(*dlg, 1001);
    // A name alone does not enable Set. The address completes it, and emptying the address
    // disables Set again.
    QTest::keyClicks(name, "Taro");
    EXPECT_FALSE(set->isEnabled());
    QTest::keyClicks(email, "t@x");
    EXPECT_TRUE(set->isEnabled());
    email->clear();
    EXPECT_FALSE(set->isEnabled());
    QTest::keyClicks(email, " ");
    EXPECT_TRUE(set->isEnabled());
    Control<QPlainTextEdit>(*dlg, 1014)->setPlainText(QString());
    EXPECT_TRUE(set->isEnabled());  // the signature plays no part
}

// The editor's newline is written as CR LF, which gives =0d=0a, and it comes back as a single
// newline on reopening.
TEST_F(EnvDlgTest, SignatureIsStoredOnOneLineAndShownAgainInLines) {
    WriteIni("");
    {
        auto dlg = Open();
        Control<QLineEdit>(*dlg, 1013)->setText(QStringLiteral("山田"));
        Control<QLineEdit>(*dlg, 1001)->setText(QStringLiteral("yamada@example.jp"));
        Control<QPlainTextEdit>(*dlg, 1014)->setPlainText(QStringLiteral("a\nb"));
        // Set accepts and hides the dialog once the write succeeds.
        Control<QPushButton>(*dlg, 1)->click();
        EXPECT_EQ(dlg->result(), QDialog::Accepted);
        EXPECT_FALSE(dlg->isVisible());
    }
    EXPECT_EQ(Ini("ENVIRONMENT", "NAME"), "\x8e\x52\x93\x63");
    EXPECT_EQ(Ini("ENVIRONMENT", "EMAIL"), "yamada@example.jp");
    EXPECT_EQ(Sig(), "a=0d=0ab");
    auto dlg = Open();
    EXPECT_EQ(Control<QPlainTextEdit>(*dlg, 1014)->toPlainText(), QStringLiteral("a\nb"));
    EXPECT_EQ(Control<QLineEdit>(*dlg, 1013)->text(), QStringLiteral("山田"));
}

TEST_F(EnvDlgTest, ALongSignatureSurvivesReopeningAndSettingAgain) {
    QString signature;
    for (int i = 0; i < 100; ++i) signature += QStringLiteral("署名の%1行目\n").arg(i);
    WriteIni("");
    {
        auto dlg = Open();
        Control<QLineEdit>(*dlg, 1013)->setText(QStringLiteral("N"));
        Control<QLineEdit>(*dlg, 1001)->setText(QStringLiteral("n@x"));
        Control<QPlainTextEdit>(*dlg, 1014)->setPlainText(signature);
        Control<QPushButton>(*dlg, 1)->click();
    }
    const std::string stored = Sig();
    // More than 1023 bytes encoded, so the reopened dialog must read past 1 KiB to show the
    // signature whole.
    ASSERT_GT(stored.size(), 1023u);
    {
        auto dlg = Open();
        EXPECT_EQ(Control<QPlainTextEdit>(*dlg, 1014)->toPlainText(), signature);
        // Setting again with no edits must write the identical encoded value.
        Control<QPushButton>(*dlg, 1)->click();
    }
    EXPECT_EQ(Sig(), stored);
}

TEST_F(EnvDlgTest, CancelWritesNothing) {
    WriteIni("[ENVIRONMENT]\nNAME=Taro\nEMAIL=t@x\nSIG=s\n");
    auto dlg = Open();
    Control<QLineEdit>(*dlg, 1013)->setText(QStringLiteral("Other"));
    // Button 2 is Cancel: the edit to the name is dropped and the file keeps NAME=Taro.
    Control<QPushButton>(*dlg, 2)->click();
    EXPECT_EQ(dlg->result(), QDialog::Rejected);
    EXPECT_EQ(Ini("ENVIRONMENT", "NAME"), "Taro");
}

TEST_F(EnvDlgTest, AFailedWriteIsReportedAndTheDialogStaysOpen) {
    WriteIni("");
    // A directory stands where the ini file should be, so the write fails.
    std::filesystem::create_directory(m_work / "not-a-file.ini");
    auto dlg = Open(m_work / "not-a-file.ini");
    Control<QLineEdit>(*dlg, 1013)->setText(QStringLiteral("N"));
    Control<QLineEdit>(*dlg, 1001)->setText(QStringLiteral("n@x"));
    QString text;
    AnswerMessageBox(&text);
    Control<QPushButton>(*dlg, 1)->click();
    EXPECT_TRUE(text.startsWith(QStringLiteral("環境設定を保存できませんでした。")))
        << text.toStdString();
    // The message names the failing path, and the dialog stays visible with the typed name kept.
    EXPECT_TRUE(text.contains(QStringLiteral("not-a-file.ini")));
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(Control<QLineEdit>(*dlg, 1013)->text(), QStringLiteral("N"));
}

// A character Shift-JIS cannot hold is written as its extension units (😀: 85 43 86 B8 86 AD)
// inside the signature's encoded value, nothing lost.
TEST_F(EnvDlgTest, CharactersShiftJisCannotHoldAreWrittenWhole) {
    WriteIni("[ENVIRONMENT]\nNAME=Taro\nEMAIL=t@x\n");
    auto dlg = Open();
    Control<QPlainTextEdit>(*dlg, 1014)->setPlainText(QStringLiteral("よろしく\U0001F600"));
    QString text;
    AnswerMessageBox(&text);
    // No message appears and the dialog closes, so the write succeeded with the emoji encoded
    // among the other bytes.
    Control<QPushButton>(*dlg, 1)->click();
    EXPECT_TRUE(text.isEmpty()) << text.toStdString();
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(Sig(), "=82=e6=82=eb=82=b5=82=ad=85C=86=b8=86=ad");
}

TEST_F(EnvDlgTest, TheMainWindowsButtonOpensItOnKestroIni) {
    WriteIni("[ENVIRONMENT]\nNAME=Taro\nEMAIL=t@x\n");
    Start();
    std::string shown;
    // The callback runs once the dialog is modal. It reads the name loaded from the ini, sets a
    // new address and presses OK, so the main window's button click returns.
    WhenModal<CEnvDlg>([&](CEnvDlg* dlg) {
        shown = dlg->m_edtName->text().toStdString();
        dlg->m_edtEmail->setText(QStringLiteral("new@x"));
        dlg->m_btnOK->click();
    });
    Button(1018)->click();
    EXPECT_EQ(shown, "Taro");
    EXPECT_EQ(Ini("ENVIRONMENT", "EMAIL"), "new@x");
}

}  // namespace
