// The part list of a whole MIME tree: the first text part shown, an attachment listed under its
// name and saved only through the file dialog, to the file chosen there.
#include <QFileDialog>
#include <QListWidget>
#include <fstream>

#include "AppFixture.h"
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
    Select(Header("1 "));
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
