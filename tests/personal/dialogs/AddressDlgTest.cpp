// The address book dialog "住所録" driven the way a person does, over a kestro.mdb whose senders
// were collected by real header updates from the local INN server, reached as "127.0.0.1" and as
// "localhost" (two servers).
#include <QCheckBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "kestro/nntp/HeaderUpdate.h"
#include "kestro/personal/AddressBook.h"
#include "kestro/personal/dialogs/CAddressDlg.h"
#include "kestro/store/CDbTable.h"
#include "kestro/store/GroupFiles.h"
#include "kestro/widgets/TreeItems.h"
#include "tests/app/AppFixture.h"
#include "tests/support/AddressBookSenders.h"
#include "tests/support/InnServer.h"
#include "tests/support/NntpTestKit.h"

namespace fs = std::filesystem;

namespace {

using test_support::Sjis;

// Default handed to ReadFieldAt, so a NULL field reads as "<null>" and is told apart from an empty
// string.
constexpr const char* kNull = "<null>";
// The same server under a second name, so the book holds two server entries.
constexpr const char* kLocal = "localhost";

using test_support::QuietView;

// Each test starts from a new kestro.mdb filled by real header updates, so the six rows and their
// positions are the same in every test.
class AddressDlgTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        // Fails rather than skips when the news server is down, since every test needs the
        // collected rows.
        if (!test_support::InnIsUp()) GTEST_FAIL() << "no news server on 127.0.0.1:119";
        m_mdb = m_work / "kestro.mdb";
        CDbAccess db;
        ASSERT_TRUE(db.CreateDatabase(m_mdb, "", 0));
        // Rows: alice and bob at 127.0.0.1; taro, hanako, alice and bob at localhost.
        Update(test_support::kInnHost, test_support::kGroupPlain);
        Update(kLocal, test_support::kGroupJapanese);
        Update(kLocal, test_support::kGroupPlain);
        ASSERT_EQ(CountRecords(personal::kMailTable, m_mdb), 6);
    }
    void TearDown() override {
        // The dialog is destroyed here, before the base fixture's own teardown runs.
        m_address.reset();
        AppTest::TearDown();
    }

    // Runs one header update over the group's files for host, failing the test with the returned
    // message unless it completes.
    void Update(const std::string& host, const std::string& group) {
        QuietView view;
        nntp::CHeaderUpdate update(view);
        std::string message;
        ASSERT_EQ(update.Run(test_support::CollectingRequest(store::GroupFiles(m_work, host, group),
                                                             m_mdb, false),
                             message),
                  nntp::HeaderUpdateResult::Completed)
            << host << " " << group << ": " << message;
    }

    // Replaces any earlier dialog. The path is set before show() and pending events are processed,
    // so the tree is filled by the time the test looks at it.
    CAddressDlg& OpenDialog() {
        m_address = std::make_unique<CAddressDlg>();
        m_address->m_strMdbPath = m_mdb.string();
        m_address->show();
        QCoreApplication::processEvents();
        return *m_address;
    }
    template <class T = QWidget>
    T* Ctl(int id) const {
        auto* w = m_address->findChild<T*>(QStringLiteral("ctl%1").arg(id));
        EXPECT_NE(w, nullptr) << id;
        return w;
    }
    QLineEdit* Box(int id) const { return Ctl<QLineEdit>(id); }
    QTreeWidget* Entries() const { return Ctl<QTreeWidget>(1000); }
    // Finds the server's top item first, then the address among its children. Returns null when
    // the server is absent.
    QTreeWidgetItem* Entry(const std::string& server, const std::string& address) const {
        QTreeWidgetItem* s = kestro::FindChildItem(Entries(), server, nullptr);
        return s ? kestro::FindChildItem(Entries(), address, s) : nullptr;
    }
    // Pending events run after the selection changes, so the dialog has answered the choice before
    // the next check.
    void Choose(QTreeWidgetItem* item) {
        ASSERT_NE(item, nullptr);
        Entries()->setCurrentItem(item);
        QCoreApplication::processEvents();
    }
    // Clears the box with select-all and Delete, then commits the text through an input method
    // event, the way typing arrives. This lets Japanese and other non-Latin text be entered.
    void Type(int id, const QString& text) {
        QLineEdit* box = Box(id);
        box->setFocus();
        box->selectAll();
        QTest::keyClick(box, Qt::Key_Delete);
        // As an input method hands over what was typed (Japanese included).
        QInputMethodEvent typed;
        typed.setCommitString(text);
        QCoreApplication::sendEvent(box, &typed);
        ASSERT_EQ(box->text(), text) << id;
    }
    void Click(int id) { Ctl<QAbstractButton>(id)->click(); }

    // out starts as "<no row>", so a value that ReadFieldAt does not write shows up as that. A
    // NULL field reads as kNull.
    std::string Field(long position, const std::string& name) const {
        std::string out = "<no row>";
        ReadFieldAt(personal::kMailTable, name, position, kNull, out, m_mdb);
        return out;
    }
    // One value per field in MailFieldNames order, used to compare whole rows before and after a
    // save.
    std::vector<std::string> Row(long position) const {
        std::vector<std::string> values;
        for (const std::string& name : personal::MailFieldNames())
            values.push_back(Field(position, name));
        return values;
    }

    fs::path m_mdb;
    std::unique_ptr<CAddressDlg> m_address;
};

// Server, then its entries as "address@position", "*" marking bold ones.
std::vector<std::string> Shown(QTreeWidget* tree) {
    std::vector<std::string> out;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* server = tree->topLevelItem(i);
        out.push_back(kestro::ItemText(server) + (server->isExpanded() ? "" : " (closed)"));
        for (int j = 0; j < server->childCount(); ++j) {
            QTreeWidgetItem* e = server->child(j);
            out.push_back("  " + kestro::ItemText(e) + "@" +
                          e->data(0, CAddressDlg::kPositionRole).toString().toStdString() +
                          (kestro::IsItemBold(e) ? " *" : ""));
        }
    }
    return out;
}

// The editable boxes in top-to-bottom order. Read-only box 1001, which shows the Name field, is
// not among them.
const int kDetailIds[] = {1013, 1014, 1015, 1016, 1017, 1023, 1024,
                          1025, 1026, 1027, 1028, 1029, 1030};

TEST_F(AddressDlgTest, ShowsEveryServerWithItsSendersInTableOrder) {
    OpenDialog();
    EXPECT_EQ(m_address->windowTitle(), QStringLiteral("住所録"));
    // Servers appear in the order of their first row, and the entries under each follow table
    // position.
    EXPECT_EQ(Shown(Entries()), (std::vector<std::string>{
                                    "127.0.0.1",
                                    "  alice@example.com@0",
                                    "  bob@example.com@1",
                                    "localhost",
                                    "  taro@example.com@2",
                                    "  hanako@example.com@3",
                                    "  alice@example.com@4",
                                    "  bob@example.com@5",
                                }));
    EXPECT_TRUE(Entries()->rootIsDecorated());
    EXPECT_TRUE(Box(1001)->isReadOnly());
    EXPECT_EQ(Ctl<QCheckBox>(1009)->text(), QStringLiteral("ＢＯＬＤ"));
    EXPECT_EQ(Ctl<QPushButton>(1002)->text(), QStringLiteral("保存"));
    EXPECT_EQ(Ctl<QPushButton>(1)->text(), QStringLiteral("閉じる"));
    EXPECT_TRUE(Ctl<QPushButton>(1)->isDefault());
    for (int id : kDetailIds) EXPECT_FALSE(Box(id)->isReadOnly()) << id;

    // Labels top to bottom, each beside its box.
    std::vector<std::pair<int, QString>> labels;
    // Label texts are collected by their top edge, so the joined string reads top to bottom.
    for (QLabel* l : m_address->findChildren<QLabel*>())
        labels.emplace_back(l->geometry().top(), l->text());
    std::sort(labels.begin(), labels.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    QStringList texts;
    for (const auto& l : labels) texts << l.second;
    EXPECT_EQ(texts.join(u' '),
              QStringLiteral("ﾆｯｸﾈｰﾑ 本名 〒 住所 アパート名 電話番号 携帯番号 ＦＡＸ ﾎｰﾑﾍﾟｰｼﾞ "
                             "ｺﾒﾝﾄ1 ｺﾒﾝﾄ2 ｺﾒﾝﾄ3 ｺﾒﾝﾄ4 ｺﾒﾝﾄ5"));
    // Each detail box must sit lower than the one before it, matching the label order above.
    int lastTop = -1;
    for (int id : kDetailIds) {
        EXPECT_GT(Box(id)->geometry().top(), lastTop) << id;
        lastTop = Box(id)->geometry().top();
    }
}

TEST_F(AddressDlgTest, WithoutATableTheTreeIsEmptyAndSavingDoesNothing) {
    // With the mail table gone the tree stays empty. Save with nothing chosen opens no message box
    // and leaves the typed text in place.
    ASSERT_TRUE(DropTable(personal::kMailTable, m_mdb));
    OpenDialog();
    EXPECT_EQ(Entries()->topLevelItemCount(), 0);
    Type(1013, QStringLiteral("x"));
    Click(1002);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(Box(1013)->text(), QStringLiteral("x"));
}

TEST_F(AddressDlgTest, SelectingAnEntryFillsTheBoxesAndAServerLeavesThem) {
    OpenDialog();
    Choose(Entry(kLocal, "taro@example.com"));
    // Box 1001 gets the Name field collected from the header. Taro's detail fields hold no values,
    // so every detail box is empty.
    EXPECT_EQ(Box(1001)->text(), QStringLiteral("山田太郎"));
    for (int id : kDetailIds) EXPECT_EQ(Box(id)->text(), QString()) << id;
    EXPECT_FALSE(Ctl<QCheckBox>(1009)->isChecked());

    // A server item is no entry: the boxes stay, and "保存" stores nothing.
    Type(1015, QStringLiteral("どこか"));
    Choose(kestro::FindChildItem(Entries(), kLocal, nullptr));
    EXPECT_EQ(Box(1001)->text(), QStringLiteral("山田太郎"));
    EXPECT_EQ(Box(1015)->text(), QStringLiteral("どこか"));
    // Rows 0 and 2 are taken before Save, so any write to either would show as a difference.
    const auto before = Row(0);
    const auto taro = Row(2);
    Click(1002);
    EXPECT_EQ(Row(0), before);
    EXPECT_EQ(Row(2), taro);
    EXPECT_NE(Entries()->currentItem(), nullptr);
}

TEST_F(AddressDlgTest, SaveStoresTheBoxesAndAReopenedDialogShowsThem) {
    OpenDialog();
    Choose(Entry(kLocal, "taro@example.com"));
    // One value per kDetailIds box, in the same order. The last is empty, so its field is left
    // NULL.
    const QString typed[] = {
        QStringLiteral("山田 太郎"),
        QStringLiteral("100-0001"),
        QStringLiteral("東京都千代田区"),
        QStringLiteral("ﾒｿﾞﾝ 101"),
        QStringLiteral("03-1111-2222"),
        QStringLiteral("090-3333-4444"),  // the box labelled "携帯番号"
        QStringLiteral("03-5555-6666"),   // the box labelled "ＦＡＸ"
        QStringLiteral("http://example.com/~taro/"),
        QStringLiteral("comment 1"),
        QStringLiteral("二つ目"),
        QStringLiteral("3"),
        QStringLiteral("4"),
        QString(),
    };
    for (std::size_t i = 0; i < std::size(kDetailIds); ++i) Type(kDetailIds[i], typed[i]);
    Ctl<QCheckBox>(1009)->click();
    Click(1002);

    // Refilled, nothing selected, the entry bold, the boxes as typed.
    EXPECT_EQ(Entries()->currentItem(), nullptr);
    EXPECT_EQ(Shown(Entries())[4], "  taro@example.com@2 *");
    EXPECT_EQ(Shown(Entries()).size(), 8u);
    for (std::size_t i = 0; i < std::size(kDetailIds); ++i)
        EXPECT_EQ(Box(kDetailIds[i])->text(), typed[i]) << kDetailIds[i];

    // Bold is stored as "YES", and box 1013 goes to 名前 while the collected Name stays. The box
    // labelled 携帯番号 lands in FAX and the one labelled ＦＡＸ in 携帯. Mail holds the address and the
    // server joined by a comma, and the untouched row 3 keeps BOLD NULL.
    EXPECT_EQ(Field(2, "BOLD"), "YES");
    EXPECT_EQ(Field(2, Sjis("名前")), Sjis("山田 太郎"));
    EXPECT_EQ(Field(2, Sjis("アパート")), Sjis("ﾒｿﾞﾝ 101"));
    EXPECT_EQ(Field(2, "FAX"), "090-3333-4444");
    EXPECT_EQ(Field(2, Sjis("携帯")), "03-5555-6666");
    EXPECT_EQ(Field(2, "HP"), "http://example.com/~taro/");
    EXPECT_EQ(Field(2, "REM2"), Sjis("二つ目"));
    EXPECT_EQ(Field(2, "REM5"), kNull);
    EXPECT_EQ(Field(2, "Name"), Sjis("山田太郎"));
    EXPECT_EQ(Field(2, "Mail"), "taro@example.com,localhost");
    EXPECT_EQ(Field(2, "Group"), test_support::kGroupJapanese);
    EXPECT_EQ(Field(3, "BOLD"), kNull);

    Click(1);
    EXPECT_FALSE(m_address->isVisible());
    EXPECT_EQ(m_address->result(), QDialog::Accepted);

    // A new dialog reads the saved values back from the database, the bold mark included.
    OpenDialog();
    EXPECT_EQ(Shown(Entries())[4], "  taro@example.com@2 *");
    Choose(Entry(kLocal, "taro@example.com"));
    for (std::size_t i = 0; i < std::size(kDetailIds); ++i)
        EXPECT_EQ(Box(kDetailIds[i])->text(), typed[i]) << kDetailIds[i];
    EXPECT_TRUE(Ctl<QCheckBox>(1009)->isChecked());

    // Unmarked, the comments emptied: no values left.
    Ctl<QCheckBox>(1009)->click();
    // Clearing bold and emptying a box store NULL, not an empty string, while FAX keeps its value.
    for (int id : {1026, 1027, 1028, 1029, 1030}) Type(id, QString());
    Click(1002);
    EXPECT_EQ(Shown(Entries())[4], "  taro@example.com@2");
    EXPECT_EQ(Field(2, "BOLD"), kNull);
    for (const char* rem : {"REM1", "REM2", "REM3", "REM4", "REM5"})
        EXPECT_EQ(Field(2, rem), kNull);
    EXPECT_EQ(Field(2, "FAX"), "090-3333-4444");
}

TEST_F(AddressDlgTest, ATooLongValueIsCutAtACharacterAndShownAsStored) {
    OpenDialog();
    Choose(Entry("127.0.0.1", "bob@example.com"));
    // Each あ takes two bytes in Shift-JIS, so 200 of them are cut to 127 whole characters. After
    // the save the box shows the stored value, not what was typed.
    Type(1015, QString(200, QChar(u'あ')));
    Click(1002);
    EXPECT_EQ(Box(1015)->text(), QString(127, QChar(u'あ')));
    std::string stored;
    for (int i = 0; i < 127; ++i) stored += Sjis("あ");
    EXPECT_EQ(Field(1, Sjis("住所")), stored);  // 254 bytes: a 128th would need byte 256
}

// Hangul and an emoji are kept as extension units in the book and shown back as typed.
TEST_F(AddressDlgTest, CharactersShiftJisCannotHoldAreSavedWhole) {
    OpenDialog();
    Choose(Entry(kLocal, "hanako@example.com"));
    Type(1013, QStringLiteral("花子"));
    Type(1015, QStringLiteral("서울"));
    Type(1026, QStringLiteral("smile \U0001F600"));
    QString text;
    AnswerMessageBox(&text);
    // The test expects text to stay empty, meaning the save raised no message. The row must hold
    // the emoji as the extension bytes checked below, and the boxes show the typed text back.
    Click(1002);
    EXPECT_TRUE(text.isEmpty()) << text.toStdString();
    const auto row = Row(3);
    EXPECT_NE(std::find(row.begin(), row.end(), "smile \x85" "C\x86\xB8\x86\xAD"), row.end());
    EXPECT_EQ(Box(1015)->text(), QStringLiteral("서울"));
    EXPECT_EQ(Box(1026)->text(), QStringLiteral("smile \U0001F600"));
}

TEST_F(AddressDlgTest, AFailedSaveSaysSoAndKeepsTheBoxesAndTheChoice) {
    OpenDialog();
    Choose(Entry(kLocal, "bob@example.com"));
    Type(1013, QStringLiteral("Bob"));
    // The table is dropped after the entry is chosen, so the save itself fails. The message
    // appears, and the selection and the typed name both stay.
    ASSERT_TRUE(DropTable(personal::kMailTable, m_mdb));
    QString text;
    AnswerMessageBox(&text);
    Click(1002);
    EXPECT_TRUE(text.startsWith(QStringLiteral("住所録に保存できませんでした。")))
        << text.toStdString();
    EXPECT_EQ(kestro::ItemText(Entries()->currentItem()), "bob@example.com");
    EXPECT_EQ(Box(1013)->text(), QStringLiteral("Bob"));
}

TEST_F(AddressDlgTest, TheMainWindowButtonOpensTheAddressBookOfItsWorkingFolder) {
    CKestroDlg& main = Start();
    std::vector<std::string> shown;
    std::string path;
    // The callback runs once the modal dialog is up. It copies the tree and the path, then closes
    // the dialog so that click() below returns.
    WhenModal<CAddressDlg>([&](CAddressDlg* dlg) {
        shown = Shown(dlg->findChild<QTreeWidget*>(QStringLiteral("ctl1000")));
        path = dlg->m_strMdbPath;
        dlg->findChild<QPushButton*>(QStringLiteral("ctl1"))->click();
    });
    auto* button = main.findChild<QPushButton*>(QStringLiteral("ctl1022"));
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isEnabled());
    button->click();
    EXPECT_EQ(path, main.m_strMdbPath);
    // Eight lines: two servers and six entries.
    EXPECT_EQ(shown.size(), 8u);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace

// Growing, the tree takes the room; the boxes and buttons beside it keep their place at its right.
TEST_F(AddressDlgTest, GrowsWithTheTreeAndKeepsTheBoxesBesideIt) {
    // The first size is the minimum. Growing by 120 by 90 enlarges the tree by exactly that, and
    // the name box and Close button only move right by 120.
    CAddressDlg& dlg = OpenDialog();
    const QSize first = dlg.size();
    EXPECT_EQ(dlg.minimumSize(), first);
    const QRect tree = Entries()->geometry();
    const QRect name = Box(1001)->geometry();
    const QRect close = Ctl(1)->geometry();
    dlg.resize(first + QSize(120, 90));
    QCoreApplication::processEvents();
    EXPECT_EQ(Entries()->geometry(), tree.adjusted(0, 0, 120, 90));
    EXPECT_EQ(Box(1001)->geometry(), name.translated(120, 0));
    EXPECT_EQ(Ctl(1)->geometry(), close.translated(120, 0));
}
