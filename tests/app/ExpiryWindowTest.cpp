// Expiry through the real window: its limits set with "期限切れの設定..." from the group tree's
// menu (for the group or for all, written on OK only, bad input refused with a message) and
// honoured by "期限切れの削除" and after "更新"; the group's tooltip giving the cache's size.
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QRadioButton>
#include <QTest>

#include "AppFixture.h"
#include "kestro/app/CExpiryDlg.h"
#include "kestro/store/Expiry.h"
#include "kestro/store/ReadMarks.h"
#include "platform/Profile.h"
#include "tests/support/InnServer.h"
#include "tests/support/TempFolder.h"

namespace {

// The limits as the dialog's fields take them; nullptr leaves a field as it is.
struct Limits {
    const char* headerDays = nullptr;
    const char* maxHeaders = nullptr;
    const char* cacheDays = nullptr;
};

void Type(CExpiryDlg* dlg, const Limits& limits) {
    const std::pair<QLineEdit*, const char*> fields[] = {{dlg->m_edtHeaderDays, limits.headerDays},
                                                         {dlg->m_edtMaxHeaders, limits.maxHeaders},
                                                         {dlg->m_edtCacheDays, limits.cacheDays}};
    for (const auto& [field, text] : fields)
        if (text) field->setText(QString::fromUtf8(text));
}

}  // namespace

class ExpiryWindowTest : public GroupWindowTest {
protected:
    void SetUp() override {
        GroupWindowTest::SetUp();
        Open("srv", "t.g");
        AddHeaderRows(m_mdb, {HeaderRow("1", "<a@x>", "one"), HeaderRow("2", "<b@x>", "two"),
                              HeaderRow("3", "<c@x>", "three"), HeaderRow("4", "<d@x>", "four")});
        test_support::WriteBytes(m_files.CacheFile("<a@x>"), std::string(3000, 'a'));
        test_support::WriteBytes(m_files.CacheFile("<d@x>"), std::string(2500, 'd'));
        Start();
        Choose({"NewsGroup", "srv", "t", "g"});
    }
    QTreeWidgetItem* GroupItem() const { return Item(Tree(1000), {"NewsGroup", "srv", "t", "g"}); }
    QString Status() const { return m_dlg->findChild<QLabel*>("ctl1032")->text(); }
    std::string GroupIni(const std::string& key) const {
        return platform::GetPrivateProfileString("EXPIRE", key, "<none>", 64, m_files.HeaderIni());
    }

    // Opens the group tree's menu as a right click does and chooses the named action of it with
    // the keyboard (returns when what it opened is done). The object names of the menu's
    // actions, top to bottom.
    QStringList FromGroupMenu(const QString& action) {
        QStringList names;
        QTimer timer;
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) return;
            timer.stop();
            QAction* chosen = nullptr;
            for (QAction* a : menu->actions()) {
                names << a->objectName();
                if (a->objectName() == action) chosen = a;
            }
            if (!chosen) {
                menu->close();
                return;
            }
            menu->setActiveAction(chosen);
            QTest::keyClick(menu, Qt::Key_Return);
        });
        timer.start();
        QTreeWidget* groups = Tree(1000);
        emit groups->customContextMenuRequested(groups->visualItemRect(GroupItem()).center());
        return names;
    }

    // Sets the limits of the group and of all groups in the dialog opened from the menu, and
    // presses OK; the texts of the messages that came up (the dialog is cancelled after them).
    QStringList SetLimits(const Limits& group, const Limits& all, bool bChooseAll = false) {
        auto messages = std::make_shared<QStringList>();
        WhenModal<CExpiryDlg>([group, all, bChooseAll, messages](CExpiryDlg* dlg) {
            EXPECT_TRUE(dlg->m_radGroup->isChecked()) << "the current group comes first";
            Type(dlg, group);
            dlg->m_radAll->setChecked(true);
            Type(dlg, all);
            if (!bChooseAll) dlg->m_radGroup->setChecked(true);
            QTimer::singleShot(0, [dlg, messages] {
                auto watch = std::make_shared<MessageBoxWatch>();
                dlg->findChild<QPushButton*>("ctl1")->click();
                *messages = watch->texts;
                if (dlg->isVisible()) dlg->reject();
            });
        });
        const QStringList names = FromGroupMenu(QStringLiteral("actExpirySettings"));
        EXPECT_EQ(names.indexOf(QStringLiteral("actExpirySettings")),
                  names.indexOf(QStringLiteral("actHideRules")) + 2)
            << names.join(u' ').toStdString();
        return *messages;
    }
};

TEST_F(ExpiryWindowTest, LimitsForAllThenForTheGroupAreWrittenOnOkAndHonoured) {
    // The default for all groups; the group's own fields left empty follow it.
    EXPECT_TRUE(SetLimits({}, {.maxHeaders = "3", .cacheDays = "0030"}).isEmpty());
    EXPECT_EQ(Ini("EXPIRE", "MAXHEADERS"), "3");
    EXPECT_EQ(Ini("EXPIRE", "CACHEDAYS"), "30");
    EXPECT_EQ(Ini("EXPIRE", "HEADERDAYS"), "<none>") << "an untouched field is not written";
    EXPECT_EQ(GroupIni("MAXHEADERS"), "<none>");
    m_dlg->findChild<QAction*>("actExpire")->trigger();
    EXPECT_EQ(HeaderLabels(), (std::vector<std::string>{"2 two", "3 three", "4 four"}));
    EXPECT_TRUE(Status().startsWith(QStringLiteral("1 件のヘッダーと 1 件の記事を削除し")))
        << Status().toStdString();

    // The group's own limit over the default, from the same menu.
    EXPECT_TRUE(SetLimits({.maxHeaders = "1"}, {}).isEmpty());
    EXPECT_EQ(GroupIni("MAXHEADERS"), "1");
    EXPECT_EQ(GroupIni("CACHEDAYS"), "<none>");
    EXPECT_EQ(Ini("EXPIRE", "MAXHEADERS"), "3");
    m_dlg->findChild<QAction*>("actExpire")->trigger();
    EXPECT_EQ(HeaderLabels(), (std::vector<std::string>{"4 four"}));

    // Emptied again, the group follows the default (3) once more: nothing more goes.
    EXPECT_TRUE(SetLimits({.maxHeaders = ""}, {}).isEmpty());
    EXPECT_EQ(GroupIni("MAXHEADERS"), "");
    store::ExpirySettings settings = store::ReadExpirySettings(m_work / "kestro.ini", m_files);
    EXPECT_EQ(settings.nMaxHeaders, 3);
    EXPECT_EQ(settings.nCacheDays, 30);
}

TEST_F(ExpiryWindowTest, BadInputIsRefusedWithAMessageAndNothingIsWritten) {
    const std::string iniBefore = test_support::ReadBytes(m_work / "kestro.ini");
    const struct {
        Limits group, all;
        const char* message;
    } cases[] = {
        {{.headerDays = "abc"}, {}, "「ヘッダーを残す日数」には 0 から 36500 までの整数を"},
        {{.maxHeaders = "-1"}, {}, "「残すヘッダーの数」には 0 から 999999999 までの整数を"},
        {{}, {.cacheDays = "36501"}, "「記事キャッシュを残す日数」には 0 から 36500 までの整数を"},
        {{.maxHeaders = "2"}, {.headerDays = "1.5"}, "「ヘッダーを残す日数」"},
        {{}, {.maxHeaders = "１２"}, "「残すヘッダーの数」"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const QStringList messages = SetLimits(c.group, c.all);
        ASSERT_EQ(messages.size(), 1);
        EXPECT_TRUE(messages[0].startsWith(QString::fromUtf8(c.message)))
            << messages[0].toStdString();
    }
    EXPECT_EQ(test_support::ReadBytes(m_work / "kestro.ini"), iniBefore);
    EXPECT_EQ(GroupIni("MAXHEADERS"), "<none>");
    m_dlg->findChild<QAction*>("actExpire")->trigger();
    EXPECT_EQ(HeaderLabels().size(), 4u);
}

// The group's tooltip gives its headers and its cache, files and size (3000 and 2500 bytes: 6
// KB), and follows when expiry took a cached article.
TEST_F(ExpiryWindowTest, TheGroupsTooltipGivesTheCacheSize) {
    EXPECT_EQ(GroupItem()->toolTip(0),
              QStringLiteral("ヘッダー 4 件 (非表示 0 件)、記事キャッシュ 2 件 6 KB"));
    WriteIni("[NNTPREG10]\nSelected=1\n[Selection]\n0=srv,t.g\n[EXPIRE]\nMAXHEADERS=3\n");
    m_dlg->findChild<QAction*>("actExpire")->trigger();
    EXPECT_EQ(GroupItem()->toolTip(0),
              QStringLiteral("ヘッダー 3 件 (非表示 0 件)、記事キャッシュ 1 件 3 KB"));
}

// "更新" from INN stores the group's headers, then expires them by the limits.
TEST_F(GroupWindowTest, ExpiryRunsAfterTheUpdate) {
    if (!test_support::InnIsUp()) GTEST_FAIL() << "no news server on 127.0.0.1:119";
    Open(test_support::kInnHost, test_support::kGroupPlain);
    WriteIni(std::string("[NNTPREG10]\nSelected=1\n[Selection]\n0=") + test_support::kInnHost +
             "," + test_support::kGroupPlain + "\n[EXPIRE]\nMAXHEADERS=1\n");
    Start();
    Choose({"NewsGroup", test_support::kInnHost, "kestro", "test", "plain"});
    Button(1006)->click();
    ASSERT_TRUE(WaitFor([&] { return !m_dlg->IsBusy(); }));
    const std::vector<HeaderRecord> rows = store::ReadHeaders(m_mdb);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Num, std::to_string(store::ReadLastHeader(m_files.HeaderIni())))
        << "the newest stays, and the update goes on after it";
    const QString status = m_dlg->findChild<QLabel*>("ctl1032")->text();
    EXPECT_TRUE(status.contains(QStringLiteral("件のヘッダーと 0 件の記事を削除し")))
        << status.toStdString();
    EXPECT_EQ(HeaderLabels().size(), 1u);
}

// Read marks outlive expiry: the articles of an all-read group that expiry took and "更新"
// (without "最新情報のみ") fetched again come back read, and the next expiry takes the same
// (oldest) articles again, not the newest.
TEST_F(GroupWindowTest, ReadArticlesFetchedAgainAfterExpiryStayRead) {
    if (!test_support::InnIsUp()) GTEST_FAIL() << "no news server on 127.0.0.1:119";
    Open(test_support::kInnHost, test_support::kGroupPlain);
    const std::string selection = std::string("[NNTPREG10]\nSelected=1\n[Selection]\n0=") +
                                  test_support::kInnHost + "," + test_support::kGroupPlain + "\n";
    WriteIni(selection);
    Start();
    const std::vector<std::string> path{"NewsGroup", test_support::kInnHost, "kestro", "test",
                                        "plain"};
    Choose(path);
    m_dlg->findChild<QCheckBox*>("ctl1009")->setChecked(false);
    const auto update = [&] {
        Button(1006)->click();
        ASSERT_TRUE(WaitFor([&] { return !m_dlg->IsBusy(); }));
    };
    update();
    const std::size_t articles = store::ReadHeaders(m_mdb).size();
    ASSERT_GE(articles, 3u);
    ASSERT_TRUE(store::MarkAllRead(m_mdb));

    WriteIni(selection + "[EXPIRE]\nMAXHEADERS=1\n");
    m_dlg->findChild<QAction*>("actExpire")->trigger();
    std::vector<HeaderRecord> rows = store::ReadHeaders(m_mdb);
    ASSERT_EQ(rows.size(), 1u);
    const std::string newest = rows[0].MESID;

    WriteIni(selection);
    update();
    rows = store::ReadHeaders(m_mdb);
    ASSERT_EQ(rows.size(), articles);
    for (const HeaderRecord& r : rows) EXPECT_EQ(r.READ, "YES") << r.MESID;
    EXPECT_EQ(store::CountUnread(m_mdb), 0);
    const QTreeWidgetItem* group = Item(Tree(1000), path);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->text(0), QStringLiteral("plain (0)"));

    WriteIni(selection + "[EXPIRE]\nMAXHEADERS=1\n");
    m_dlg->findChild<QAction*>("actExpire")->trigger();
    rows = store::ReadHeaders(m_mdb);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].MESID, newest);
}
