// Dialogs opened from the main window while "更新" runs: the update waits in its event pump while
// the nested dialog's own loop runs, and whatever that dialog saves is saved at once, never
// held up by the update. A save that fails says so and keeps its dialog open.
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTimer>
#include <fstream>

#include "AppFixture.h"
#include "kestro/app/CServerDlg.h"
#include "kestro/app/DialogProgressView.h"
#include "kestro/nntp/HeaderUpdate.h"
#include "kestro/personal/AddressBook.h"
#include "kestro/personal/AddressEntries.h"
#include "kestro/personal/dialogs/CAddressDlg.h"
#include "kestro/personal/dialogs/CEnvDlg.h"
#include "kestro/store/CDbTable.h"
#include "kestro/store/Registration.h"
#include "kestro/widgets/QtText.h"
#include "kestro/widgets/TreeItems.h"
#include "tests/support/InnServer.h"

namespace fs = std::filesystem;

namespace {

const std::string kHost = test_support::kInnHost;
const std::string kPlain = test_support::kGroupPlain;
const std::string kJapanese = test_support::kGroupJapanese;

class NestedDialogTest : public GroupWindowTest {
protected:
    void SetUp() override {
        // The hook below must see the second header's status text: every report shown.
        kestro::ProgressPace() = {};
        GroupWindowTest::SetUp();
        if (!test_support::InnIsUp()) GTEST_FAIL() << "no news server on 127.0.0.1:119";
        ASSERT_TRUE(test_support::InnGroupRange(kPlain, m_first, m_last));
        ASSERT_LT(m_first, m_last);
        m_kestroMdb = m_work / "kestro.mdb";
        // 127.0.0.1 registered with two groups, the plain one chosen; one sender known.
        ASSERT_TRUE(store::SaveRegistration(m_work / "kestro.ini", m_kestroMdb,
                                            {{kHost, {kPlain, kJapanese}}}, {{kHost, kPlain}}));
        CollectSender(m_kestroMdb, "Someone", "someone@example.org", kHost, kPlain);
        m_files = store::GroupFiles(m_work, kHost, kPlain);
        Start();
        Choose({"NewsGroup", kHost, "kestro", "test", "plain"});
        ASSERT_TRUE(Button(1006)->isEnabled());
    }

    // Runs "更新"; fn runs from the update's event pump while the second header is being read,
    // when the first one's row and sender are stored and not yet committed.
    void UpdateWith(const std::function<void()>& fn) {
        const QString second = kestro::FromSjis(nntp::ReadingHeaderText(m_first + 1, m_last));
        bool ran = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (ran || m_dlg->m_stcStatus->text() != second) return;
            ran = true;
            poll.stop();
            fn();
        });
        poll.start(0);
        Button(1006)->click();
        EXPECT_TRUE(ran) << "the update never reached its second header";
        EXPECT_EQ(store::ReadHeaders(m_files.HeaderMdb()).size(),
                  static_cast<std::size_t>(m_last - m_first + 1));
    }

    void TearDown() override {
        GroupWindowTest::TearDown();
        kestro::ProgressPace() = m_pace;
    }

    long m_first = 0, m_last = 0;
    fs::path m_kestroMdb;
    const std::chrono::steady_clock::duration m_pace = kestro::ProgressPace();
};

TEST_F(NestedDialogTest, AddressBookSavedDuringAnUpdateIsStoredAtOnce) {
    MessageBoxWatch boxes;
    UpdateWith([&] {
        WhenModal<CAddressDlg>([&](CAddressDlg* book) {
            QTreeWidgetItem* server = kestro::FindChildItem(book->m_treeEntries, kHost, nullptr);
            ASSERT_NE(server, nullptr);
            QTreeWidgetItem* entry =
                kestro::FindChildItem(book->m_treeEntries, "someone@example.org", server);
            ASSERT_NE(entry, nullptr);
            book->m_treeEntries->setCurrentItem(entry);
            book->m_edtDetails[0]->setText(QStringLiteral("Some One"));
            book->m_btnSave->click();
            book->m_btnClose->click();
        });
        Button(1022)->click();
    });
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(u'\n').toStdString();
    std::string name;
    EXPECT_TRUE(ReadFieldAt(personal::kMailTable, personal::DetailFieldNames()[0], 0, "", name,
                            m_kestroMdb));
    EXPECT_EQ(name, "Some One");
    // The update's senders are stored beside it.
    EXPECT_GE(CountRecords(personal::kMailTable, m_kestroMdb), 2);
}

TEST_F(NestedDialogTest, RegistrationSavedDuringAnUpdateIsStoredAtOnce) {
    MessageBoxWatch boxes;
    UpdateWith([&] {
        WhenModal<CServerDlg>(
            [&](CServerDlg* reg) {
                QTreeWidgetItem* root = reg->m_treeServers->topLevelItem(0);
                QTreeWidgetItem* server = kestro::FindChildItem(reg->m_treeServers, kHost, root);
                ASSERT_NE(server, nullptr);
                QTreeWidgetItem* group =
                    kestro::FindChildItem(reg->m_treeServers, kJapanese, server);
                ASSERT_NE(group, nullptr);
                group->setCheckState(0, Qt::Checked);
                reg->m_btnRegister->click();
            },
            [](CServerDlg* reg) { return reg->IsReady(); });
        Button(1002)->click();
    });
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(u'\n').toStdString();
    EXPECT_EQ(Ini("NNTPREG10", "Selected"), "2");
    EXPECT_EQ(Ini("Selection", "1"), kHost + "," + kJapanese);
    EXPECT_NE(Item(Tree(1000), {"NewsGroup", kHost, "kestro", "test", "japanese"}), nullptr);
}

TEST_F(NestedDialogTest, EnvironmentSavedDuringAnUpdateIsStoredAtOnce) {
    MessageBoxWatch boxes;
    UpdateWith([&] {
        WhenModal<CEnvDlg>([&](CEnvDlg* env) {
            env->m_edtName->setText(QStringLiteral("Taro"));
            env->m_edtEmail->setText(QStringLiteral("taro@example.org"));
            env->m_edtSignature->setPlainText(QStringLiteral("--\nTaro"));
            env->m_btnOK->click();
        });
        Button(1018)->click();
    });
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(u'\n').toStdString();
    EXPECT_EQ(Ini("ENVIRONMENT", "NAME"), "Taro");
    EXPECT_EQ(Ini("ENVIRONMENT", "EMAIL"), "taro@example.org");
}

}  // namespace
