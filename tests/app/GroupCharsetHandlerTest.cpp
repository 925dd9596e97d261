// "文字コード" of the group tree's menu over a host of its own (FakeHost): the menu shows the
// group's setting, a choice is kept in the group's header.ini where the header update and the
// article cache read it, "自動" clears it, and nothing is kept without a group or inside another
// operation.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <fstream>
#include <memory>

#include "kestro/app/GroupCharsetHandler.h"
#include "kestro/store/GroupCharset.h"
#include "tests/app/AppFixture.h"
#include "tests/app/FakeHost.h"

namespace {

using textcodec::JapaneseCharset;

class GroupCharsetTest : public AppTest {
protected:
    FakeHost& MakeHost(const std::string& group) {
        m_host = std::make_unique<FakeHost>(store::GroupFiles(m_work, "127.0.0.1", group),
                                            (m_work / "kestro.ini").string(),
                                            (m_work / "kestro.mdb").string());
        return *m_host;
    }
    // The checked item's object name.
    static QString Checked(QMenu& menu) {
        for (QAction* action : menu.actions())
            if (action->isChecked()) return action->objectName();
        return {};
    }
    std::unique_ptr<FakeHost> m_host;
};

TEST_F(GroupCharsetTest, AChoiceIsKeptInTheGroupsHeaderIni) {
    FakeHost& host = MakeHost("kestro.test.charset");
    kestro::CGroupCharsetHandler handler(host);
    QWidget parent;
    std::unique_ptr<QMenu> menu(handler.MakeMenu(&parent));
    EXPECT_EQ(menu->title(), QStringLiteral("文字コード"));
    EXPECT_TRUE(menu->isEnabled());
    QStringList texts;
    for (QAction* action : menu->actions()) texts << action->text();
    EXPECT_EQ(texts, (QStringList{"自動", "ISO-2022-JP", "Shift_JIS", "EUC-JP", "UTF-8"}));
    EXPECT_EQ(Checked(*menu), "actCharsetAuto");

    menu->findChild<QAction*>("actCharsetEucJp")->trigger();
    EXPECT_EQ(store::ReadGroupCharset(host.files), JapaneseCharset::EucJp);
    EXPECT_EQ(host.statuses.value(host.statuses.size() - 1), QStringLiteral("文字コード: EUC-JP"));
    std::unique_ptr<QMenu> again(handler.MakeMenu(&parent));
    EXPECT_EQ(Checked(*again), "actCharsetEucJp");

    again->findChild<QAction*>("actCharsetAuto")->trigger();
    EXPECT_EQ(store::ReadGroupCharset(host.files), JapaneseCharset::None);
    EXPECT_TRUE(host.messages.isEmpty());
}

TEST_F(GroupCharsetTest, NothingIsKeptWithoutAGroupOrInsideAnotherOperation) {
    FakeHost& noGroup = MakeHost("");
    kestro::CGroupCharsetHandler handler(noGroup);
    QWidget parent;
    std::unique_ptr<QMenu> menu(handler.MakeMenu(&parent));
    EXPECT_FALSE(menu->isEnabled());
    handler.OnCharset(JapaneseCharset::Utf8);
    EXPECT_FALSE(std::filesystem::exists(noGroup.files.ServerFolder()));

    FakeHost& busy = MakeHost("kestro.test.charset");
    busy.busy = 1;
    kestro::CGroupCharsetHandler busyHandler(busy);
    busyHandler.OnCharset(JapaneseCharset::Utf8);
    EXPECT_EQ(store::ReadGroupCharset(busy.files), JapaneseCharset::None);
    busy.busy = 0;
}

// header.ini that cannot be written (its folder is a file): a message, nothing claimed.
TEST_F(GroupCharsetTest, AHeaderIniThatCannotBeWrittenIsTold) {
    FakeHost& host = MakeHost("kestro.test.charset");
    std::filesystem::create_directories(host.files.ServerFolder());
    { std::ofstream(host.files.Folder()) << "not a folder"; }
    kestro::CGroupCharsetHandler handler(host);
    handler.OnCharset(JapaneseCharset::ShiftJis);
    EXPECT_EQ(host.messages.size(), 1);
    EXPECT_TRUE(host.statuses.isEmpty());
}

}  // namespace
