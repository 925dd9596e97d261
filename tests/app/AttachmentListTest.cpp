// The part list of a whole MIME tree: the first text part shown, an attachment listed under its
// name and saved only through the file dialog, to the file chosen there; the whole article saved
// as a message file the same way.
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QShortcut>
#include <fstream>

#include "AppFixture.h"
#include "kestro/mime/MessageFile.h"
#include "kestro/widgets/CHtmlViewCtl.h"
#include "platform/Paths.h"
#include "tests/support/FileDialogAnswers.h"
#include "tests/support/TempFolder.h"

namespace {

// A mail with an HTML alternative and an attachment named in UTF-8 (RFC 2231), cached already.
const std::string kArticle =
    "Subject: att\r\nContent-Type: multipart/mixed; boundary=m\r\n\r\n--m\r\n"
    "Content-Type: multipart/alternative; boundary=a\r\n\r\n--a\r\n"
    "Content-Type: text/plain\r\n\r\nfirst text\r\n--a\r\nContent-Type: text/html\r\n\r\n"
    "<p>html text</p>\r\n--a--\r\n--m\r\nContent-Type: application/octet-stream\r\n"
    "Content-Disposition: attachment; filename*=utf-8''%E6%B7%BB%E4%BB%98.bin\r\n"
    "Content-Transfer-Encoding: base64\r\n\r\nAAEC/w==\r\n--m--\r\n";

}  // namespace

class AttachmentListTest : public GroupWindowTest {
protected:
    QListWidget* Parts() { return m_dlg->findChild<QListWidget*>("ctl1027"); }
    CHtmlViewCtl* View() { return m_dlg->findChild<CHtmlViewCtl*>(); }
    QListWidgetItem* Entry(const QString& text) {
        const auto found = Parts()->findItems(text, Qt::MatchExactly);
        return found.isEmpty() ? nullptr : found.front();
    }
};

TEST_F(AttachmentListTest, ListsTheTreeAndSavesWhereTheUserChose) {
    Open("127.0.0.1", "fj.test");
    AddHeaderRows(m_mdb, {HeaderRow("1", "<att@x>", "Att")});
    std::ofstream(m_folder / "att@x.ntx", std::ios::binary) << kArticle;
    const test_support::TempFolder chosen("attachment-save");

    Start();
    Choose({"NewsGroup", "127.0.0.1", "fj", "test"});
    SelectHeader(Header("1 "));
    const auto temp = platform::PartFolder();
    ASSERT_TRUE(Shows(View(), temp / "HtmlText2.htm"));  // the alternative's last part
    QListWidgetItem* attachment = Entry(QStringLiteral("3 添付.bin"));
    ASSERT_NE(attachment, nullptr);

    test_support::FileDialogAnswers files;
    QString offered;
    const auto check = [&](QFileDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("名前を付けて保存"));
        EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptSave);
        offered = dialog.selectedFiles().value(0);
    };

    // Cancelled: nothing is written, the view keeps its page.
    files.Cancel(check);
    Parts()->setCurrentItem(attachment);
    EXPECT_EQ(files.Asked(), 1);
    EXPECT_FALSE(std::filesystem::exists(temp / "添付.bin"));

    // Chosen: the decoded bytes go to that file; the dialog offered the attachment's name.
    offered.clear();
    const std::filesystem::path target = chosen / "saved.bin";
    files.Choose(target, check);
    Parts()->setCurrentRow(0);
    ASSERT_TRUE(Shows(View(), temp / "header.txt"));
    Parts()->setCurrentItem(attachment);
    EXPECT_EQ(files.Asked(), 2);
    EXPECT_TRUE(std::filesystem::exists(target));
    EXPECT_TRUE(offered.endsWith(QStringLiteral("/添付.bin"))) << offered.toStdString();
    EXPECT_EQ(test_support::ReadBytes(target), std::string("\0\1\2\xff", 4));
    EXPECT_EQ(View()->url(), CHtmlViewCtl::LocalUrl(temp / "header.txt"));
}

// A name that would make a hidden file (a shell's start-up file in the home folder) is offered
// without its leading dots and blanks; a name with nothing left is offered as the part's name.
TEST_F(AttachmentListTest, NeverOffersAHiddenFile) {
    struct Case {
        const char* header;  // the Content-Disposition's file name parameter
        const char* entry;   // the list entry
        const char* offered;
    };
    const Case cases[] = {
        {"filename=\"~/.bashrc\"", "2 bashrc", "bashrc"},
        {"filename=\" . .profile\"", "2 profile", "profile"},
        {"filename=\"...\"", "2 part2 (application/octet-stream)", "part2"},
    };
    Open("127.0.0.1", "fj.test");
    std::filesystem::create_directories(m_folder);
    std::vector<HeaderRecord> rows;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string id = "dot" + std::to_string(i) + "@x";
        rows.push_back(HeaderRow(std::to_string(i + 1), "<" + id + ">", "Dot"));
        std::ofstream(m_folder / (id + ".ntx"), std::ios::binary)
            << "Subject: dot\r\nContent-Type: multipart/mixed; boundary=m\r\n\r\n--m\r\n"
               "Content-Type: text/plain\r\n\r\ntext\r\n--m\r\n"
               "Content-Type: application/octet-stream\r\nContent-Disposition: attachment; "
            << cases[i].header << "\r\n\r\nbytes\r\n--m--\r\n";
    }
    AddHeaderRows(m_mdb, rows);
    Start();
    Choose({"NewsGroup", "127.0.0.1", "fj", "test"});
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SelectHeader(Header(std::to_string(i + 1) + " "));
        QListWidgetItem* attachment = Entry(QString::fromUtf8(cases[i].entry));
        ASSERT_NE(attachment, nullptr) << cases[i].header;
        QString offered;
        WhenModal<QFileDialog>([&](QFileDialog* dialog) {
            offered = dialog->selectedFiles().value(0);
            static_cast<QDialog*>(dialog)->reject();
        });
        Parts()->setCurrentItem(attachment);
        EXPECT_TRUE(WaitFor([&] { return !offered.isEmpty(); })) << cases[i].header;
        EXPECT_EQ(offered, QDir::home().filePath(QString::fromUtf8(cases[i].offered)))
            << cases[i].header;
        EXPECT_FALSE(QFileInfo(offered).fileName().startsWith(u'.')) << cases[i].header;
    }
}

// "記事を保存..." from the header tree's menu, and Ctrl+S: the selected article saved as a
// message file where the user chose (its message id offered as the name), the status line saying
// so; cancelled, nothing is written.
TEST_F(AttachmentListTest, SavesTheSelectedArticleAsAMessageFile) {
    Open("127.0.0.1", "fj.test");
    AddHeaderRows(m_mdb, {HeaderRow("1", "<att@x>", "Att")});
    std::ofstream(m_folder / "att@x.ntx", std::ios::binary) << kArticle;
    const test_support::TempFolder chosen("article-save");
    Start();
    Choose({"NewsGroup", "127.0.0.1", "fj", "test"});
    SelectHeader(Header("1 "));

    test_support::FileDialogAnswers files;
    QString offered;
    const auto check = [&](QFileDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("記事を保存"));
        EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptSave);
        offered = dialog.selectedFiles().value(0);
    };
    QTreeView* headers = HeaderView();
    const auto fromMenu = [&] {
        emit headers->customContextMenuRequested(
            headers->visualRect(headers->currentIndex()).center());
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        QAction* save = menu->findChild<QAction*>(QStringLiteral("menuSaveArticle"));
        ASSERT_NE(save, nullptr);
        EXPECT_TRUE(save->isEnabled());
        save->trigger();
        menu->close();
    };

    files.Cancel(check);
    fromMenu();
    EXPECT_EQ(files.Asked(), 1);
    EXPECT_TRUE(offered.endsWith(QStringLiteral("/att@x.eml"))) << offered.toStdString();
    EXPECT_TRUE(std::filesystem::is_empty(chosen.path()));

    const std::filesystem::path target = chosen / "saved.eml";
    files.Choose(target, check);
    fromMenu();
    EXPECT_EQ(files.Asked(), 2);
    EXPECT_EQ(test_support::ReadBytes(target), MessageFileText(kArticle));
    EXPECT_EQ(m_dlg->findChild<QLabel*>("ctl1032")->text(), QStringLiteral("記事を保存しました"));

    // Ctrl+S does the same.
    std::filesystem::remove(target);
    files.Choose(target, check);
    for (QShortcut* key : m_dlg->findChildren<QShortcut*>())
        if (key->key() == QKeySequence(Qt::CTRL | Qt::Key_S)) emit key->activated();
    EXPECT_EQ(files.Asked(), 3);
    EXPECT_TRUE(std::filesystem::exists(target));
}
