// The hide rules in the main window: the rules dialog from the group tree's menu, the current
// group re-marked at once, hidden articles out of the tree or shown greyed, the count on the
// status line and in the group's tooltip; a bad rule refused with its reason; a broken rules
// file named on the status line and hiding nothing; a UTF-8 rules file read and written back as
// it was; a file that cannot be read told once and never written over.
#include <QAction>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <fstream>

#include "AppFixture.h"
#include "kestro/app/CHideRulesDlg.h"
#include "kestro/store/HideRules.h"
#include "kestro/widgets/TreeItems.h"
#include "tests/support/TempFolder.h"
#include "textcodec/Utf8.h"

using kestro::ItemText;

namespace {

HeaderRecord Row(const std::string& num, const std::string& id, const std::string& sub,
                 const std::string& ref = {}) {
    HeaderRecord r;
    r.Num = num;
    r.MESID = id;
    r.SUB = sub;
    r.REF = ref;
    return r;
}

}  // namespace

class HideRulesWindowTest : public AppTest {
protected:
    CKestroDlg& OpenGroup(std::vector<HeaderRecord> more = {}) {
        std::vector<HeaderRecord> rows{Row("1", "<a@x>", "hello"), Row("2", "<b@x>", "buy SPAM now"),
                                       Row("3", "<c@x>", "Re: buy", "<b@x>"),
                                       Row("4", "<d@x>", "fine")};
        rows.insert(rows.end(), more.begin(), more.end());
        AddHeaderRows(store::GroupFiles(m_work, "srv", "t.g").HeaderMdb(), rows);
        WriteIni("[NNTPREG10]\nSelected=1\n[Selection]\n0=srv,t.g\n");
        CKestroDlg& dlg = Start();
        Select(Item(Tree(1000), {"NewsGroup", "srv", "t", "g"}));
        return dlg;
    }
    // The labels of the header tree's items, depth first.
    std::vector<std::string> Labels() const {
        std::vector<std::string> labels;
        const CHeaderPane& headers = m_dlg->Headers();
        for (long long h = headers.NextOf(0); h; h = headers.NextOf(h))
            labels.push_back(headers.Label(h));
        return labels;
    }
    // Opens the rules dialog from the menu, types text, presses OK (and answers a message box
    // when one comes up, then cancels).
    QString EditRules(CKestroDlg& dlg, const QString& text, bool bRefused = false) {
        auto message = std::make_shared<QString>();
        WhenModal<CHideRulesDlg>([text, message, bRefused](CHideRulesDlg* rules) {
            rules->m_edtRules->setPlainText(text);
            QTimer::singleShot(0, [rules, message] {
                rules->findChild<QPushButton*>("ctl1")->click();
                if (rules->isVisible()) rules->reject();
            });
            if (!bRefused) return;
            WhenModal<QMessageBox>([message](QMessageBox* box) {
                *message = box->text();
                box->button(QMessageBox::Ok)->click();
            });
        });
        dlg.findChild<QAction*>("actHideRules")->trigger();
        return *message;
    }
    // Opens the rules dialog from the menu and hands it to fn, which presses its buttons; the
    // dialog is cancelled afterwards when it is still open.
    void WithRulesDialog(CKestroDlg& dlg, std::function<void(CHideRulesDlg*)> fn) {
        WhenModal<CHideRulesDlg>([fn](CHideRulesDlg* rules) {
            QTimer::singleShot(0, [rules, fn] {
                fn(rules);
                if (rules->isVisible()) rules->reject();
            });
        });
        dlg.findChild<QAction*>("actHideRules")->trigger();
    }
    // The tree built again from the rules file, as when the group is chosen again.
    void Rebuild(CKestroDlg& dlg) {
        dlg.findChild<QAction*>("actShowHidden")->setChecked(true);
        dlg.findChild<QAction*>("actShowHidden")->setChecked(false);
    }
};

TEST_F(HideRulesWindowTest, RulesHideAtOnceShowGreyedAndCount) {
    CKestroDlg& dlg = OpenGroup();
    ASSERT_EQ(Labels().size(), 4u);
    QTreeWidgetItem* group = Item(Tree(1000), {"NewsGroup", "srv", "t", "g"});
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->text(0), QStringLiteral("g (4)"));

    EXPECT_TRUE(EditRules(dlg, QStringLiteral("# spam\n* Subject contains it spam")).isEmpty());
    EXPECT_EQ(Labels(), (std::vector<std::string>{"1 hello", "4 fine"}));
    EXPECT_EQ(dlg.m_stcStatus->text(), QStringLiteral("非表示 2 件"));
    // The unread count is what the tree offers: the hidden articles are not unread news.
    EXPECT_EQ(group->text(0), QStringLiteral("g (2)"));
    EXPECT_TRUE(group->toolTip(0).contains(QStringLiteral("ヘッダー 4 件 (非表示 2 件)")))
        << group->toolTip(0).toStdString();
    // The file: CR LF lines.
    EXPECT_EQ(test_support::ReadBytes(m_work / store::kHideRulesFile),
              "# spam\r\n* Subject contains it spam\r\n");

    // Shown greyed.
    dlg.findChild<QAction*>("actShowHidden")->setChecked(true);
    ASSERT_EQ(Labels().size(), 4u);
    const QModelIndex spam = HeaderView()->model()->index(1, 0);
    EXPECT_EQ(spam.data().toString(), QStringLiteral("2 buy SPAM now"));
    EXPECT_EQ(spam.data(Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::gray));
    EXPECT_NE(HeaderView()->model()->index(0, 0).data(Qt::ForegroundRole).value<QBrush>().color(),
              QColor(Qt::gray));
    dlg.findChild<QAction*>("actShowHidden")->setChecked(false);
    EXPECT_EQ(Labels().size(), 2u);

    // No rules: everything back.
    EXPECT_TRUE(EditRules(dlg, QString()).isEmpty());
    EXPECT_EQ(Labels().size(), 4u);
    EXPECT_EQ(group->text(0), QStringLiteral("g (4)"));
}

TEST_F(HideRulesWindowTest, ABadRuleIsRefusedWithItsReason) {
    CKestroDlg& dlg = OpenGroup();
    const QString message =
        EditRules(dlg, QStringLiteral("* Subject contains - x\n* Subject regex - (a"), true);
    EXPECT_TRUE(
        message.startsWith(QStringLiteral("非表示の規則 2 行目: 正規表現が正しくありません")))
        << message.toStdString();
    EXPECT_FALSE(std::filesystem::exists(m_work / store::kHideRulesFile));
    EXPECT_EQ(Labels().size(), 4u);
}

TEST_F(HideRulesWindowTest, ABrokenFileIsNamedAndHidesOnlyByItsGoodLines) {
    std::ofstream(m_work / store::kHideRulesFile, std::ios::binary)
        << "* Subject contains - hello\r\n* Subject regex - [\r\n";
    CKestroDlg& dlg = OpenGroup();
    EXPECT_EQ(Labels(), (std::vector<std::string>{"2 buy SPAM now", "3 Re: buy", "4 fine"}));
    EXPECT_TRUE(dlg.m_stcStatus->text().contains(QStringLiteral("非表示の規則 2 行目")))
        << dlg.m_stcStatus->text().toStdString();

    std::ofstream(m_work / store::kHideRulesFile, std::ios::binary | std::ios::trunc)
        << std::string("* Subject contains - hello\r\n") + std::string(2, '\0') + "\x01";
    const MessageBoxWatch boxes;
    dlg.findChild<QAction*>("actShowHidden")->setChecked(true);  // rebuilds the tree
    dlg.findChild<QAction*>("actShowHidden")->setChecked(false);
    EXPECT_EQ(Labels().size(), 4u);
    EXPECT_TRUE(dlg.m_stcStatus->text().contains(QStringLiteral("テキストファイルではありません")))
        << dlg.m_stcStatus->text().toStdString();
}

// A rules file saved in UTF-8 (as most editors do), with or without a byte-order mark: its
// Japanese rule hides, the dialog shows it as written, and OK writes it back in UTF-8 (mark kept).
TEST_F(HideRulesWindowTest, AUtf8FileIsReadShownAndWrittenBackAsItWas) {
    // "宣伝" in UTF-8 is not Shift-JIS text at all.
    const std::string utf8 = "# 宣伝を隠す\r\n* Subject contains - 宣伝\r\n";
    const std::filesystem::path file = m_work / store::kHideRulesFile;
    test_support::WriteBytes(file, utf8);
    CKestroDlg& dlg = OpenGroup({Row("5", "<e@x>", textcodec::Utf8ToSjis("宣伝です"))});
    EXPECT_EQ(Labels(),
              (std::vector<std::string>{"1 hello", "2 buy SPAM now", "3 Re: buy", "4 fine"}));
    EXPECT_EQ(dlg.m_stcStatus->text(), QStringLiteral("非表示 1 件"));

    for (const std::string& bom : {std::string(), std::string("\xEF\xBB\xBF")}) {
        test_support::WriteBytes(file, bom + utf8);
        Rebuild(dlg);
        auto shown = std::make_shared<QString>();
        // OK on the text as it is leaves the file as it was.
        WithRulesDialog(dlg, [shown](CHideRulesDlg* rules) {
            *shown = rules->m_edtRules->toPlainText();
            rules->findChild<QPushButton*>("ctl1")->click();
        });
        EXPECT_EQ(*shown, QStringLiteral("# 宣伝を隠す\n* Subject contains - 宣伝\n"));
        EXPECT_EQ(test_support::ReadBytes(file), bom + utf8);
        // A line added: written in UTF-8 too, and it hides at once.
        WithRulesDialog(dlg, [](CHideRulesDlg* rules) {
            rules->m_edtRules->setPlainText(rules->m_edtRules->toPlainText() +
                                            QStringLiteral("# 追加\n* Subject contains - hello"));
            rules->findChild<QPushButton*>("ctl1")->click();
        });
        EXPECT_EQ(test_support::ReadBytes(file),
                  bom + utf8 + "# 追加\r\n* Subject contains - hello\r\n");
        EXPECT_EQ(Labels(), (std::vector<std::string>{"2 buy SPAM now", "3 Re: buy", "4 fine"}));
    }
}

// A rules file that is not text: told once in a message box, shown by the dialog with OK off,
// and never written over.
TEST_F(HideRulesWindowTest, AFileThatCannotBeReadIsToldOnceAndKept) {
    const std::string bytes = std::string("* Subject contains - hello\r\n\0\x01", 30);
    const std::filesystem::path file = m_work / store::kHideRulesFile;
    test_support::WriteBytes(file, bytes);
    const MessageBoxWatch boxes;
    CKestroDlg& dlg = OpenGroup();
    Rebuild(dlg);
    EXPECT_EQ(boxes.texts.size(), 1);
    EXPECT_TRUE(boxes.texts.value(0).startsWith(
        QStringLiteral("非表示の規則: テキストファイルではありません")))
        << boxes.texts.value(0).toStdString();
    EXPECT_EQ(Labels().size(), 4u);

    auto okEnabled = std::make_shared<bool>(true);
    auto readOnly = std::make_shared<bool>(false);
    auto problem = std::make_shared<QString>();
    WithRulesDialog(dlg, [okEnabled, readOnly, problem](CHideRulesDlg* rules) {
        *okEnabled = rules->findChild<QPushButton*>("ctl1")->isEnabled();
        *readOnly = rules->m_edtRules->isReadOnly();
        *problem = rules->m_stcProblem->text();
        rules->findChild<QPushButton*>("ctl1")->click();
        rules->accept();
    });
    EXPECT_FALSE(*okEnabled);
    EXPECT_TRUE(*readOnly);
    EXPECT_TRUE(problem->contains(QStringLiteral("書き換えません"))) << problem->toStdString();
    EXPECT_EQ(test_support::ReadBytes(file), bytes);
    EXPECT_EQ(boxes.texts.size(), 1);
}

// "期限切れの削除" from the group tree's menu, with a keep mark set from the header tree's.
TEST_F(HideRulesWindowTest, ExpiryCommandKeepsMarkedArticlesAndSaysWhatItFreed) {
    CKestroDlg& dlg = OpenGroup();
    WriteIni("[NNTPREG10]\nSelected=1\n[Selection]\n0=srv,t.g\n[EXPIRE]\nMAXHEADERS=2\n");
    const store::GroupFiles files(m_work, "srv", "t.g");
    test_support::WriteBytes(files.CacheFile("<a@x>"), "Subject: hello\r\n\r\nbody\r\n");
    test_support::WriteBytes(files.CacheFile("<b@x>"), "Subject: buy\r\n\r\nbody\r\n");
    HeaderView()->setCurrentIndex(HeaderView()->model()->index(0, 0));  // "1 hello"
    dlg.findChild<QAction*>("actKeep")->trigger();
    dlg.findChild<QAction*>("actExpire")->trigger();
    EXPECT_EQ(Labels(), (std::vector<std::string>{"1 hello", "4 fine"}));
    EXPECT_TRUE(std::filesystem::exists(files.CacheFile("<a@x>")));
    EXPECT_FALSE(std::filesystem::exists(files.CacheFile("<b@x>")));
    EXPECT_TRUE(
        dlg.m_stcStatus->text().startsWith(QStringLiteral("2 件のヘッダーと 1 件の記事を削除し")))
        << dlg.m_stcStatus->text().toStdString();
    dlg.findChild<QAction*>("actExpire")->trigger();
    EXPECT_EQ(dlg.m_stcStatus->text(), QStringLiteral("削除するものはありませんでした"));
}
