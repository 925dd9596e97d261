// The registration dialog's search against a server that lists far more groups than any real
// one: the groups go in without a search per group, and the dialog closes when asked while they
// do.
#include <QLineEdit>
#include <QTest>

#include "AppFixture.h"
#include "kestro/app/CServerDlg.h"
#include "kestro/widgets/TreeItems.h"
#include "tests/support/NntpTestKit.h"
#include "tests/support/ScriptedServer.h"

namespace {

// The groups listed under the server item so far.
int GroupCount(CServerDlg* dlg) {
    QTreeWidgetItem* root = dlg->m_treeServers->topLevelItem(0);
    QTreeWidgetItem* server =
        root ? kestro::FindChildItem(dlg->m_treeServers, "127.0.0.1", root) : nullptr;
    return server ? server->childCount() : 0;
}

void SearchWhenReady(std::function<void(CServerDlg*)> fn) {
    WhenModal<CServerDlg>(std::move(fn), [](CServerDlg* dlg) { return dlg->IsReady(); });
}

}  // namespace

TEST_F(AppTest, AServerOfTwoHundredThousandGroupsIsListedWhole) {
    constexpr int kGroups = 200000;
    test_support::ScriptedServer server;
    server.Connection()
        .Greet("200 ready\r\n")
        .ExpectStream("LIST", "215 list follows\r\n",
                      test_support::GroupListLines("fj.many.g", kGroups), ".\r\n");
    server.Start();
    test_support::ScopedPortRedirect redirect(server.Port());
    Start();
    int listed = 0;
    std::string last;
    SearchWhenReady([&](CServerDlg* s) {
        s->m_edtAddress->setText(QStringLiteral("127.0.0.1"));
        s->m_btnSearch->click();
        listed = GroupCount(s);
        QTreeWidgetItem* server = s->m_treeServers->topLevelItem(0)->child(0);
        last = kestro::ItemText(server->child(server->childCount() - 1));
        s->reject();
    });
    Button(1002)->click();
    EXPECT_EQ(listed, kGroups);
    EXPECT_EQ(last, "fj.many.g0199999");
}

TEST_F(AppTest, ClosingTheDialogWhileTwoMillionGroupsGoInEndsTheSearch) {
    test_support::ScriptedServer server;
    server.Connection()
        .Greet("200 ready\r\n")
        .ExpectStream("LIST", "215 list follows\r\n",
                      test_support::GroupListLines("fj.many.g", 2000000), ".\r\n");
    server.Start();
    test_support::ScopedPortRedirect redirect(server.Port());
    Start();
    int listed = -1;
    int result = -1;
    SearchWhenReady([&](CServerDlg* s) {
        // Escape as soon as the first groups are in the tree.
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, s, [&watch, s] {
            if (GroupCount(s) > 0) {
                watch.stop();
                QTest::keyClick(s, Qt::Key_Escape);
            }
        });
        watch.start(1);
        s->m_edtAddress->setText(QStringLiteral("127.0.0.1"));
        s->m_btnSearch->click();
        listed = GroupCount(s);
        result = s->result();
    });
    Button(1002)->click();
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_GT(listed, 0);
    EXPECT_LT(listed, static_cast<int>(CNntpClient::kMaxGroups));
    EXPECT_TRUE(FilesIn(m_work).empty()) << "a closed dialog stores nothing";
}
