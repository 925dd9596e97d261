// A kestro.mdb or header.mdb that is not one of ours (a Jet database copied from the Windows
// program): the window names the file and says why, once, and the file stays as it was. A
// registration that cannot be saved says so and keeps its dialog open.
#include <QMessageBox>
#include <QTimer>

#include "AppFixture.h"
#include "kestro/app/CServerDlg.h"
#include "kestro/store/Registration.h"
#include "kestro/widgets/TreeItems.h"
#include "tests/support/InnServer.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

using test_support::ReadBytes;
using test_support::WriteBytes;

// The head of a Jet 4 database file.
std::string JetFile() {
    std::string bytes("\x00\x01\x00\x00Standard Jet DB", 19);
    bytes += std::string(4096 - bytes.size(), '\0');
    return bytes;
}

class ForeignFileWindowTest : public GroupWindowTest {};

TEST_F(ForeignFileWindowTest, AJetHeaderDatabaseIsNamedOnceAndLeftAsItWas) {
    if (!test_support::InnIsUp()) GTEST_FAIL() << "no news server on 127.0.0.1:119";
    Open(test_support::kInnHost, test_support::kGroupPlain);
    fs::create_directories(m_folder);
    WriteBytes(m_mdb, JetFile());
    MessageBoxWatch boxes;
    Start();
    // Choosing the group reads its headers: the file is named then, and never again.
    Choose({"NewsGroup", test_support::kInnHost, "kestro", "test", "plain"});
    ASSERT_TRUE(WaitFor([&] { return !boxes.texts.isEmpty(); }, 5000));
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_TRUE(boxes.texts[0].contains(QStringLiteral("header.mdb")))
        << boxes.texts[0].toStdString();
    EXPECT_TRUE(boxes.texts[0].contains(QStringLiteral("Jet"))) << boxes.texts[0].toStdString();

    Button(1006)->click();
    Button(1006)->click();
    WaitFor([] { return false; }, 300);
    EXPECT_EQ(boxes.texts.size(), 1) << boxes.texts.join(u'\n').toStdString();
    EXPECT_EQ(ReadBytes(m_mdb), JetFile());
    EXPECT_FALSE(fs::exists(m_folder / "header.mdb-wal"));
    EXPECT_EQ(TopCount(), 0);
}

TEST_F(ForeignFileWindowTest, ARegistrationThatCannotBeSavedSaysSoAndStaysOpen) {
    WriteBytes(m_work / "kestro.mdb", JetFile());
    WriteIni("[NNTPREG10]\nCount=0\nSelected=0\n");
    const std::string ini = ReadBytes(m_work / "kestro.ini");
    Start();
    MessageBoxWatch boxes;
    bool stayed = false;
    WhenModal<CServerDlg>(
        [&](CServerDlg* reg) {
            reg->AddServerGroup("news.example.jp", "fj.test");
            QTreeWidgetItem* root = reg->m_treeServers->topLevelItem(0);
            QTreeWidgetItem* server =
                kestro::FindChildItem(reg->m_treeServers, "news.example.jp", root);
            ASSERT_NE(server, nullptr);
            server->child(0)->setCheckState(0, Qt::Checked);
            reg->m_btnRegister->click();
            stayed = reg->isVisible() && QApplication::activeModalWidget() == reg;
            reg->m_btnCancel->click();
        },
        [](CServerDlg* reg) { return reg->IsReady(); });
    Button(1002)->click();
    EXPECT_TRUE(stayed) << "the dialog closed as if it had saved";
    ASSERT_EQ(boxes.texts.size(), 1) << boxes.texts.join(u'\n').toStdString();
    EXPECT_TRUE(boxes.texts[0].startsWith(QStringLiteral("登録を保存できませんでした")))
        << boxes.texts[0].toStdString();
    EXPECT_TRUE(boxes.texts[0].contains(QStringLiteral("kestro.mdb")));
    EXPECT_EQ(ReadBytes(m_work / "kestro.mdb"), JetFile());
    EXPECT_EQ(ReadBytes(m_work / "kestro.ini"), ini);
    EXPECT_EQ(Item(Tree(1000), {"NewsGroup", "news.example.jp"}), nullptr);
}

}  // namespace
