/*
 * Checks the main window at startup in an empty work folder: no files are made, and its title,
 * size in dialog units, button labels and enabled states, check boxes, hidden index and view
 * placement are as described. It also checks that Escape ends the program, that F1 opens the
 * manual, the About box and its layout, and that the part folder is removed when the program ends.
 * Modal dialogs are handled through WhenModal, which runs its callback once that dialog is shown;
 * the callback must close the dialog so the call that opened it returns.
 */
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBrowser>
#include <fstream>

#include "AppFixture.h"
#include "kestro/app/CAboutDlg.h"
#include "kestro/app/CHelpWindow.h"
#include "kestro/app/CKestroApp.h"
#include "kestro/widgets/CHtmlViewCtl.h"
#include "kestro/widgets/DialogUnits.h"
#include "platform/Paths.h"

TEST_F(AppTest, StartupInAnEmptyFolderCreatesNothingAndEnablesOnlyTheDescribedButtons) {
    CKestroDlg& dlg = Start();
    // A 300 ms pause, so any file written shortly after startup would show up before the folder is
    // checked.
    WaitFor([] { return false; }, 300);
    EXPECT_TRUE(FilesIn(m_work).empty());

    EXPECT_EQ(dlg.windowTitle(),
              QStringLiteral("Kestro Reader '99 Version 1.01 cafe BELL-COVE Edition"));
    // DialogUnits turns template units into pixels for the dialog's font, so the expected size
    // follows that font.
    const kestro::DialogUnits du(dlg.font());
    EXPECT_EQ(dlg.size(), du.Size(367, 263)) << "the template size at first start";
    EXPECT_EQ(dlg.minimumSize(), du.Size(367, 263)) << "and the smallest";
    EXPECT_EQ(dlg.pos(), QPoint(0, 0));

    QTreeWidget* groups = Tree(1000);
    ASSERT_EQ(groups->topLevelItemCount(), 1);
    EXPECT_EQ(groups->topLevelItem(0)->text(0), QStringLiteral("NewsGroup"));
    EXPECT_EQ(groups->topLevelItem(0)->childCount(), 0);
    EXPECT_EQ(TopCount(), 0);

    // Each button is found by id and checked for its label and whether it is enabled.
    struct {
        int id;
        const char* text;
        bool enabled;
    } buttons[] = {{1002, "ニュースサーバー登録削除", true},
                   {1006, "更新", false},
                   {1012, "同期", false},
                   {1010, "投稿", false},
                   {1011, "返信", false},
                   {1022, "住所録", true},
                   {1018, "環境", true},
                   {1, "終了", false},
                   {1019, "検索", false},
                   {1030, "ﾎｰﾑ", true},
                   {1028, "戻る", true},
                   {1029, "進む", true}};
    for (const auto& b : buttons) {
        QPushButton* button = Button(b.id);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), QString::fromUtf8(b.text)) << b.id;
        EXPECT_EQ(button->isEnabled(), b.enabled) << b.id;
    }
    // These check boxes, found by object name "ctl" plus their id, start checked.
    for (int id : {1020, 1021, 1009})
        EXPECT_TRUE(dlg.findChild<QCheckBox*>(QStringLiteral("ctl%1").arg(id))->isChecked()) << id;

    // The hidden header index: a list over the header model, no line without a group.
    auto* index = dlg.findChild<QListView*>(QStringLiteral("ctl1"));
    ASSERT_NE(index, nullptr);
    EXPECT_FALSE(index->isVisible());
    EXPECT_EQ(index->model()->rowCount(), 0);
    EXPECT_FALSE(dlg.findChild<QPlainTextEdit*>(QStringLiteral("ctl1001"))->isVisible());
    auto* view = dlg.findChild<CHtmlViewCtl*>();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->isVisible());
    // The article view lies entirely below the header view.
    EXPECT_GT(view->geometry().top(), HeaderView()->geometry().bottom());
    EXPECT_EQ(dlg.findChild<QLabel*>(QStringLiteral("ctl1032"))->text(), QStringLiteral("Static"));

    EXPECT_EQ(dlg.m_strIniPath, (m_work / "kestro.ini").string());
    EXPECT_EQ(dlg.m_strMdbPath, (m_work / "kestro.mdb").string());
}

// Escape rejects the dialog, hides it and marks the window as closing.
TEST_F(AppTest, EscapeEndsTheProgramRightAfterStartup) {
    CKestroDlg& dlg = Start();
    QTest::keyClick(&dlg, Qt::Key_Escape);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_TRUE(dlg.IsClosing());
}

TEST_F(AppTest, F1ShowsTheManual) {
    CKestroDlg& dlg = Start();
    // F1 is sent to the group tree. The manual opens as a child CHelpWindow, and its text must
    // contain each listed term.
    QTest::keyClick(Tree(1000), Qt::Key_F1);
    auto* help = dlg.findChild<CHelpWindow*>();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    auto* browser = help->findChild<QTextBrowser*>();
    ASSERT_NE(browser, nullptr);
    // The manual covers the window's commands, its reading keys, hiding, expiry and posting.
    for (const QString& text :
         {QStringLiteral("ニュースサーバー登録削除"), QStringLiteral("Shift+Space"),
          QStringLiteral("Ctrl+ホイール"), QStringLiteral("未読記事数"),
          QStringLiteral("非表示の規則..."), QStringLiteral("期限切れの設定..."),
          QStringLiteral("期限切れの削除"), QStringLiteral("COMPRESS DEFLATE"),
          QStringLiteral("UTF-8 で投稿"), QStringLiteral("中止")})
        EXPECT_TRUE(browser->toPlainText().contains(text)) << text.toStdString();
}

TEST_F(AppTest, AboutBoxFromTheWindowMenu) {
    CKestroDlg& dlg = Start();
    auto* about = dlg.findChild<QAction*>(QStringLiteral("aboutAction"));
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->text(), QStringLiteral("KESTRO のﾊﾞｰｼﾞｮﾝ情報(&A)..."));
    bool seen = false;
    // seen proves the callback ran; clicking the button closes the box, so trigger returns.
    WhenModal<CAboutDlg>([&](CAboutDlg* box) {
        seen = true;
        EXPECT_EQ(box->windowTitle(), QStringLiteral("KESTROのﾊﾞｰｼﾞｮﾝ情報"));
        QStringList texts;
        for (auto* label : box->findChildren<QLabel*>()) texts << label->text();
        EXPECT_TRUE(texts.contains(QStringLiteral("KESTRO Version 1.01")));
        auto* ok = box->findChild<QPushButton*>(QStringLiteral("ctl1"));
        ASSERT_NE(ok, nullptr);
        EXPECT_EQ(ok->text(), QStringLiteral("戻る"));
        ok->click();
    });
    about->trigger();
    EXPECT_TRUE(seen);
}

// The About box of the window menu as described: template 100 (235 x 55 dialog units, 9 pt),
// its caption, the application icon, the version line and one button "戻る", centred over the
// main window.
TEST_F(AppTest, AboutBoxIsTheDescribedTemplateCentredOverTheWindow) {
    CKestroDlg& dlg = Start();
    auto* about = dlg.findChild<QAction*>(QStringLiteral("aboutAction"));
    ASSERT_NE(about, nullptr);
    bool seen = false;
    WhenModal<CAboutDlg>([&](CAboutDlg* box) {
        seen = true;
        EXPECT_EQ(box->font().pointSize(), 9);
        const kestro::DialogUnits du(box->font());
        EXPECT_EQ(box->size(), du.Size(235, 55));
        // Equal minimum and maximum sizes mean the frame cannot be resized.
        EXPECT_EQ(box->minimumSize(), box->maximumSize()) << "a fixed frame";
        const QList<QPushButton*> buttons = box->findChildren<QPushButton*>();
        ASSERT_EQ(buttons.size(), 1);
        EXPECT_EQ(buttons.front()->text(), QStringLiteral("戻る"));
        EXPECT_TRUE(buttons.front()->isDefault());
        auto* icon = box->findChild<QLabel*>(QStringLiteral("ctl128"));
        ASSERT_NE(icon, nullptr);
        EXPECT_FALSE(icon->pixmap().isNull());
        // The two frame centres may differ by at most 40 pixels, measured as a Manhattan length.
        const QPoint offset = box->frameGeometry().center() - dlg.frameGeometry().center();
        EXPECT_LE(offset.manhattanLength(), 40) << "centred over the main window";
        buttons.front()->click();
    });
    about->trigger();
    EXPECT_TRUE(seen);
}

// The part files of the article last shown go when the program ends, not only when another
// kestro starts later.
TEST_F(AppTest, ThePartFolderIsRemovedWhenTheProgramEnds) {
    std::filesystem::path parts;
    // The callback records the part folder while the window is up, puts a file in it, then closes
    // the window. RunMainWindow returns after that, and by then the folder must be gone along with
    // its file.
    WhenModal<CKestroDlg>([&](CKestroDlg* dlg) {
        parts = platform::PartFolder();
        std::ofstream(parts / "body.txt") << "shown";
        dlg->close();
    });
    CKestroApp::RunMainWindow();
    ASSERT_FALSE(parts.empty());
    EXPECT_FALSE(std::filesystem::exists(parts));
}
