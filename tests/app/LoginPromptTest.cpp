// The login a server asks for, through the main window: the "更新" button against the login
// reader on 127.0.0.1:1119, which answers 480 to GROUP until a login is made.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "kestro/app/CConnectionDlg.h"
#include "kestro/app/CKestroDlg.h"
#include "platform/Profile.h"
#include "tests/app/AppFixture.h"
#include "tests/support/InnServer.h"

namespace {

using test_support::kGroupJapanese;
using test_support::kInnHost;

// Cancels every login prompt and answers every message box, counting both.
class ModalCounter {
public:
    ModalCounter() {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* login = qobject_cast<CLoginDlg*>(modal)) {
                ++prompts;
                bAskedUser = login->m_edtUser != nullptr;
                login->findChild<QPushButton*>(QStringLiteral("ctl2"))->click();
            } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                messages.push_back(box->text());
                box->button(QMessageBox::Ok)->click();
            }
        });
        m_timer.start();
    }
    int prompts = 0;
    bool bAskedUser = false;
    std::vector<QString> messages;

private:
    QTimer m_timer;
};

}  // namespace

TEST_F(AppTest, UpdateFromAServerThatAsksForALoginTellsHowToSetItOnce) {
    test_support::LineClient probe;
    if (!probe.Open(kInnHost, 1119))
        GTEST_FAIL() << "no login reader on 127.0.0.1:1119: run scripts/inn-secure-start";
    WriteIni(std::string("[NNTPREG10]\nSelected=1\n[Selection]\n0=") + kInnHost + "," +
             kGroupJapanese + "\n[" + kInnHost + "]\nPORT=1119\nPLAINPASSWORD=1\n");
    Start();
    Select(Item(Tree(1000), {"NewsGroup", kInnHost, "kestro", "test", "japanese"}));
    ModalCounter modals;
    Button(1006)->click();

    EXPECT_EQ(modals.prompts, 1);
    EXPECT_TRUE(modals.bAskedUser);
    ASSERT_EQ(modals.messages.size(), 1u);
    EXPECT_TRUE(
        modals.messages[0].startsWith(QStringLiteral("このサーバーはログインを求めています。")))
        << modals.messages[0].toStdString();
    EXPECT_TRUE(modals.messages[0].contains(QStringLiteral("「接続設定」")))
        << modals.messages[0].toStdString();
    EXPECT_EQ(Ini(kInnHost, "USER"), "<none>");  // nothing kept of a declined login
    EXPECT_TRUE(Button(1006)->isEnabled());
}
