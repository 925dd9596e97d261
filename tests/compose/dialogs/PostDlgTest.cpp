// The compose dialog on its own, driven as a person does: the quote, the HTML check box, the
// tag stripping, the save and load round trip, the preview, and the characters Shift-JIS
// cannot hold.
#include <gtest/gtest-spi.h>

#include <QFileDialog>
#include <QInputMethodEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <fstream>
#include <map>

#include "kestro/widgets/CHtmlViewCtl.h"
#include "kestro/compose/dialogs/CHtmlPreviewDlg.h"
#include "tests/compose/dialogs/ComposeFixture.h"
#include "tests/support/FileDialogAnswers.h"
#include "tests/support/TempFolder.h"

using test_support::ReadBytes;
using test_support::WriteBytes;

namespace {

class PostDlgTest : public ComposeTest {
protected:
    // The dialog as the reply command leaves it, shown.
    CPostDlg& Open(const std::string& quoteFile = {}, const std::string& origSubject = {},
                   const std::string& references = {}) {
        // Each Open replaces the previous dialog, whose unique_ptr frees it.
        m_post = std::make_unique<CPostDlg>();
        m_post->m_strServer = "news.example";
        m_post->m_strGroup = "fj.test";
        m_post->m_strOrigSubject = origSubject;
        m_post->m_pszReferences = references;
        m_post->m_strSettingsPath = (m_work / "kestro.ini").string();
        // The quote file is read when the dialog is shown, so the tests check the body right after
        // Open.
        m_post->m_strQuoteFile = quoteFile;
        m_post->show();
        QCoreApplication::processEvents();
        return *m_post;
    }
    // Writes the bytes raw under Temp(), so the test controls the encoding and the line ends, and
    // returns the path.
    std::string QuoteFile(const std::string& name, const std::string& bytes) {
        WriteBytes(Temp() / name, bytes);
        return (Temp() / name).string();
    }
    // Answers the next file dialog with file (or cancels it when file is empty).
    void ChooseFile(const std::filesystem::path& file) {
        // The same checks run for both Save (1010) and Load (1011), so both file dialogs must
        // share this title, filter and suffix.
        const auto check = [](QFileDialog& dlg) {
            EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Open Text File"));
            EXPECT_EQ(dlg.nameFilters(), QStringList{QStringLiteral("Text Files (*.txt)")});
            EXPECT_EQ(dlg.defaultSuffix(), QStringLiteral("txt"));
        };
        if (file.empty())
            m_files.Cancel(check);
        else
            m_files.Choose(file, check);
    }
    void TearDown() override {
        // The dialog is destroyed before the base TearDown runs.
        m_post.reset();
        ComposeTest::TearDown();
    }
    std::unique_ptr<CPostDlg> m_post;
    test_support::FileDialogAnswers m_files;
};

TEST_F(PostDlgTest, EveryControlByItsIdWithItsText) {
    CPostDlg& dlg = Open();
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("ニュースを投稿"));
    const std::pair<int, const char*> buttons[] = {
        {1, "投稿"},        {2, "ｷｬﾝｾﾙ"},      {1002, "ＨＴＭＬ表示"}, {1006, "HTMLタグ削除"},
        {1010, "一時保存"}, {1011, "読み込み"}};
    for (const auto& [id, text] : buttons)
        EXPECT_EQ(Control<QPushButton>(&dlg, id)->text(), QString::fromUtf8(text)) << id;
    EXPECT_EQ(HtmlBox(&dlg)->text(), QStringLiteral("ＨＴＭＬヘッダーで送信"));
    // 1013 (server), 1015 (original subject) and 1016 (references) are read-only.
    for (int id : {1013, 1015, 1016}) EXPECT_TRUE(Edit(&dlg, id)->isReadOnly()) << id;
    // The groups (several make a crosspost), the subject and the Followup-To are typed.
    for (int id : {1014, 1017, 1018}) EXPECT_FALSE(Edit(&dlg, id)->isReadOnly()) << id;
    EXPECT_FALSE(Body(&dlg)->isReadOnly());
    EXPECT_EQ(Control<QLabel>(&dlg, 1032)->text(), QString());
}

// Growing, the body takes the room; the buttons at the right keep their corner and the status
// line stays under the body.
TEST_F(PostDlgTest, GrowsWithTheBodyAndKeepsTheButtonsAtTheirCorner) {
    CPostDlg& dlg = Open();
    const QSize first = dlg.size();
    // The first size is also the minimum, so the dialog can only grow.
    EXPECT_EQ(dlg.minimumSize(), first);
    auto rect = [&](int id) {
        return dlg.findChild<QWidget*>(QStringLiteral("ctl%1").arg(id))->geometry();
    };
    std::map<int, QRect> before;
    for (int id : {1030, 1032, 1, 2, 1011, 1010, 1002, 1013}) before[id] = rect(id);
    const int dx = 150, dy = 100;
    dlg.resize(first + QSize(dx, dy));
    QCoreApplication::processEvents();
    // Body 1030 grows by dx and dy. Status 1032 moves down by dy and widens by dx. Buttons 1, 2,
    // 1011 and 1010 move right by dx. Buttons 1002 and 1013 stay where they were.
    EXPECT_EQ(rect(1030), before[1030].adjusted(0, 0, dx, dy));
    EXPECT_EQ(rect(1032), before[1032].translated(0, dy).adjusted(0, 0, dx, 0));
    for (int id : {1, 2, 1011, 1010}) EXPECT_EQ(rect(id), before[id].translated(dx, 0)) << id;
    for (int id : {1002, 1013}) EXPECT_EQ(rect(id), before[id]) << id;
}

TEST_F(PostDlgTest, ANewArticleShowsServerAndGroupAndStartsInTheSubject) {
    CPostDlg& dlg = Open();
    EXPECT_EQ(Edit(&dlg, 1013)->text(), QStringLiteral("news.example"));
    EXPECT_EQ(Edit(&dlg, 1014)->text(), QStringLiteral("fj.test"));
    for (int id : {1015, 1016, 1017}) EXPECT_EQ(Edit(&dlg, id)->text(), QString()) << id;
    EXPECT_EQ(Body(&dlg)->toPlainText(), QString());
    EXPECT_FALSE(HtmlBox(&dlg)->isChecked());
    EXPECT_EQ(dlg.focusWidget(), Edit(&dlg, 1017));
}

TEST_F(PostDlgTest, APlainQuoteIsMarkedLineByLineAndBrokenAfterBr) {
    CPostDlg& dlg =
        Open(QuoteFile("PlainText1.txt", "first\r\n\x93\xfa\x96\x7b<br>next\r\n\r\nlast"),
             "\x8e\x8e\x8c\xb1", "<a@x> <b@x>");
    EXPECT_EQ(Edit(&dlg, 1015)->text(), QStringLiteral("試験"));
    EXPECT_EQ(Edit(&dlg, 1016)->text(), QStringLiteral("<a@x> <b@x>"));
    EXPECT_EQ(Edit(&dlg, 1017)->text(), QStringLiteral("Re: 試験"));
    EXPECT_FALSE(HtmlBox(&dlg)->isChecked());
    // In the trace, "first" becomes " > first", the "<br>" line breaks after "<BR>" with "next"
    // unquoted, the empty line becomes " > ", and "last", which had no line end, gains "\n".
    EXPECT_EQ(Body(&dlg)->toPlainText(),
              QStringLiteral(" > first\n > 日本<BR>\nnext\n > \n > last\n"));
}

TEST_F(PostDlgTest, AnHtmlQuoteChecksTheBoxWithoutAWarningAndKeepsTheSource) {
    // The upper-case .HTM suffix is enough to check the box, and both "<BR>" and "<br>" come out
    // as "<BR>" plus a break.
    CPostDlg& dlg = Open(QuoteFile("HtmlText2.HTM", "<p>one<BR>two<br>three</p>\r\n"));
    EXPECT_TRUE(HtmlBox(&dlg)->isChecked());
    EXPECT_EQ(Body(&dlg)->toPlainText(), QStringLiteral("<p>one<BR>\ntwo<BR>\nthree</p>\n"));
}

TEST_F(PostDlgTest, AQuoteFileThatIsGoneLeavesTheBodyEmpty) {
    CPostDlg& dlg = Open((Temp() / "gone.txt").string());
    EXPECT_EQ(Body(&dlg)->toPlainText(), QString());
}

TEST_F(PostDlgTest, TheHtmlWarningDecidesTheCheckBox) {
    CPostDlg& dlg = Open();
    QCheckBox* box = HtmlBox(&dlg);
    // Cancel leaves the box unchecked, so the second pass is again a checking click, which asks
    // again.
    for (auto answer : {QMessageBox::Cancel, QMessageBox::Ok}) {
        QString caption, text;
        WhenModal<QMessageBox>([&, answer](QMessageBox* mb) {
            caption = mb->windowTitle();
            text = mb->text();
            mb->button(answer)->click();
        });
        QTest::mouseClick(box, Qt::LeftButton);
        EXPECT_EQ(caption, QStringLiteral("ＨＴＭＬ形式での送信注意事項"));
        EXPECT_EQ(text, QStringLiteral("ＨＴＭＬ形式で送信すると対応していないニュースリーダーでは"
                                       "表示がおかしくなることがありますがよろしいですか？"));
        EXPECT_EQ(box->isChecked(), answer == QMessageBox::Ok);
    }
    QTest::mouseClick(box, Qt::LeftButton);  // unchecking asks nothing
    EXPECT_FALSE(box->isChecked());
}

TEST_F(PostDlgTest, StripTagsKeepsBreaksAtLineEndsAndCanBeUndone) {
    struct Case {
        QString body;
        QString stripped;
    } const cases[] = {
        {"<b>word</b><BR>\nsecond\n", "word\nsecond\n"},
        {"one\ntwo", "onetwo\n"},
        {"keep<a\nhref='x'\n>after<BR>\nend", "keepafter\nend\n"},
        {"1 > 0 <i>x</i><BR>\nrest<never\nclosed\n", "1 > 0 x\nrest\n"},
    };
    CPostDlg& dlg = Open();
    for (const Case& c : cases) {
        HtmlBox(&dlg)->setChecked(true);
        Body(&dlg)->setPlainText(c.body);
        Control<QPushButton>(&dlg, 1006)->click();
        EXPECT_EQ(Body(&dlg)->toPlainText(), c.stripped) << c.body.toStdString();
        // Stripping unchecks the box, and one undo restores the whole body.
        EXPECT_FALSE(HtmlBox(&dlg)->isChecked());
        Body(&dlg)->undo();
        EXPECT_EQ(Body(&dlg)->toPlainText(), c.body);
    }
    // Stripping leaves no file behind in Temp().
    EXPECT_EQ(FilesIn(Temp()), std::vector<std::string>{});
}

TEST_F(PostDlgTest, SavedAndLoadedEveryFieldComesBackAndTheBodyGainsOneLineEnd) {
    CPostDlg& dlg = Open({}, "Re: \x8e\x8e\x8c\xb1", "<a@x>");
    Edit(&dlg, 1017)->setText(QStringLiteral("件名"));
    // The 5000-character line checks that a long line is saved whole, neither wrapped nor cut.
    const QString body =
        QStringLiteral("本文の一行目\n\n") + QString(5000, u'x') + QStringLiteral("\n最後");
    Body(&dlg)->setPlainText(body);
    const auto file = m_base / "draft.txt";
    ChooseFile(file);
    Control<QPushButton>(&dlg, 1010)->click();
    // The saved layout is server, group, original subject, references, subject, then the body,
    // with each line ending in CRLF. The body's "\n" become CRLF and a final CRLF is appended
    // after the last line.
    EXPECT_EQ(ReadBytes(file),
              "news.example\r\nfj.test\r\nRe: \x8e\x8e\x8c\xb1\r\n<a@x>\r\n"
              "\x8c\x8f\x96\xbc\r\n\x96\x7b\x95\xb6\x82\xcc\x88\xea\x8d\x73\x96\xda\r\n\r\n" +
                  std::string(5000, 'x') + "\r\n\x8d\xc5\x8c\xe3\r\n");

    // Every field is changed first, so the load must visibly restore each one.
    for (int id : {1013, 1014, 1015, 1016}) Edit(&dlg, id)->setText(QStringLiteral("changed"));
    Edit(&dlg, 1017)->clear();
    Body(&dlg)->clear();
    ChooseFile(file);
    Control<QPushButton>(&dlg, 1011)->click();
    EXPECT_EQ(Edit(&dlg, 1013)->text(), QStringLiteral("news.example"));
    EXPECT_EQ(Edit(&dlg, 1014)->text(), QStringLiteral("fj.test"));
    EXPECT_EQ(Edit(&dlg, 1015)->text(), QStringLiteral("Re: 試験"));
    EXPECT_EQ(Edit(&dlg, 1016)->text(), QStringLiteral("<a@x>"));
    EXPECT_EQ(Edit(&dlg, 1017)->text(), QStringLiteral("件名"));
    // The extra "\n" is the CRLF the save appended after the body's last line.
    EXPECT_EQ(Body(&dlg)->toPlainText(), body + "\n");
    // The loaded server and group are what the article goes to; the references shown are not
    // the buffer the reply set up.
    EXPECT_EQ(dlg.GatherDraft().strServer, "news.example");
    EXPECT_EQ(dlg.m_pszReferences, "<a@x>");
}

TEST_F(PostDlgTest, AShortFileFillsTheFieldsItHasAndEmptiesTheBody) {
    CPostDlg& dlg = Open({}, "orig", "<r@x>");
    Edit(&dlg, 1017)->setText(QStringLiteral("subject"));
    Body(&dlg)->setPlainText(QStringLiteral("body"));
    // The file holds only two lines: they fill the server and group, the other edits keep their
    // text, and the body is emptied.
    WriteBytes(m_base / "short.txt", "other.server\r\nother.group\r\n");
    ChooseFile(m_base / "short.txt");
    Control<QPushButton>(&dlg, 1011)->click();
    EXPECT_EQ(Edit(&dlg, 1013)->text(), QStringLiteral("other.server"));
    EXPECT_EQ(Edit(&dlg, 1014)->text(), QStringLiteral("other.group"));
    EXPECT_EQ(Edit(&dlg, 1015)->text(), QStringLiteral("orig"));
    EXPECT_EQ(Edit(&dlg, 1016)->text(), QStringLiteral("<r@x>"));
    EXPECT_EQ(Edit(&dlg, 1017)->text(), QStringLiteral("subject"));
    EXPECT_EQ(Body(&dlg)->toPlainText(), QString());
    EXPECT_EQ(dlg.GatherDraft().strGroup, "other.group");
}

TEST_F(PostDlgTest, ASaveFileThatCannotBeWrittenIsReported) {
    CPostDlg& dlg = Open();
    Body(&dlg)->setPlainText(QStringLiteral("keep me"));
    // A file on a device that takes no byte: it opens, every write fails.
    const auto full = m_base / "full.txt";
    // /dev/full accepts the open and fails every write, which drives the save's error path; the
    // dialog and its body must survive.
    std::filesystem::create_symlink("/dev/full", full);
    QString text;
    ChooseFile(full);
    AnswerMessageBox(&text);
    Control<QPushButton>(&dlg, 1010)->click();
    EXPECT_EQ(text, QStringLiteral("「%1」に一時保存できませんでした。")
                        .arg(QString::fromStdString(full.string())));
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(Body(&dlg)->toPlainText(), QStringLiteral("keep me"));
}

TEST_F(PostDlgTest, CancelledFileDialogsChangeNothing) {
    CPostDlg& dlg = Open();
    Body(&dlg)->setPlainText(QStringLiteral("body"));
    // An empty path makes ChooseFile cancel the file dialog.
    ChooseFile({});
    Control<QPushButton>(&dlg, 1010)->click();
    ChooseFile({});
    Control<QPushButton>(&dlg, 1011)->click();
    EXPECT_EQ(Body(&dlg)->toPlainText(), QStringLiteral("body"));
    // Only the fixture's settings file is present, so neither cancelled dialog wrote anything.
    EXPECT_EQ(FilesIn(m_work), std::vector<std::string>{"kestro.ini"});  // the fixture's own
}

// Characters code page 932 lacks are kept like any other: stripping the tags keeps them, and
// no message names them.
TEST_F(PostDlgTest, CharactersOutsideCodePage932AreKeptWhenStripping) {
    CPostDlg& dlg = Open();
    Edit(&dlg, 1017)->setText(QStringLiteral("件名\U0001F600"));
    // These characters lie outside code page 932; stripping keeps them, adds the closing "\n", and
    // leaves the subject untouched.
    Body(&dlg)->setPlainText(QStringLiteral("<b>𠮷野家😀</b>"));
    Control<QPushButton>(&dlg, 1006)->click();
    EXPECT_EQ(Body(&dlg)->toPlainText(), QStringLiteral("𠮷野家😀\n"));
    EXPECT_EQ(Edit(&dlg, 1017)->text(), QStringLiteral("件名\U0001F600"));
}

TEST_F(PostDlgTest, ThePreviewShowsTheBodyAndDeletesItsFilesWhenClosed) {
    struct Case {
        // With the box checked the preview is a .htm file that renders the tags; unchecked it is a
        // .txt file that shows them as text.
        bool html;
        const char* suffix;
        QString shown;
    } const cases[] = {
        {true, ".htm", QStringLiteral("太字 and text")},
        {false, ".txt", QStringLiteral("<b>太字</b> and text")},
    };
    CPostDlg& dlg = Open();
    for (const Case& c : cases) {
        HtmlBox(&dlg)->setChecked(c.html);
        Body(&dlg)->setPlainText(QStringLiteral("<b>太字</b> and text"));
        std::filesystem::path shownFile;
        QString page;
        WhenModal<CHtmlPreviewDlg>([&](CHtmlPreviewDlg* preview) {
            shownFile = preview->m_strPath;
            auto* view = preview->findChild<CHtmlViewCtl*>(QStringLiteral("ctl2"));
            EXPECT_NE(view, nullptr);
            if (view && Shows(view, shownFile)) page = PlainText(view);
            preview->reject();
        });
        Control<QPushButton>(&dlg, 1002)->click();
        EXPECT_EQ(shownFile.parent_path(), Temp());
        EXPECT_EQ(shownFile.extension(), c.suffix);
        EXPECT_TRUE(page.contains(c.shown)) << page.toStdString();
        EXPECT_EQ(FilesIn(Temp()), std::vector<std::string>{});
    }
}

TEST_F(PostDlgTest, InputMethodTextReachesTheSubjectAndTheBody) {
    CPostDlg& dlg = Open();
    for (QWidget* w :
         {static_cast<QWidget*>(Edit(&dlg, 1017)), static_cast<QWidget*>(Body(&dlg))}) {
        EXPECT_TRUE(w->testAttribute(Qt::WA_InputMethodEnabled));
        // The preedit string is never committed, so only the commit string may remain in each
        // widget.
        QInputMethodEvent preedit(QStringLiteral("にほんご"), {});
        QCoreApplication::sendEvent(w, &preedit);
        QInputMethodEvent commit;
        commit.setCommitString(QStringLiteral("日本語"));
        QCoreApplication::sendEvent(w, &commit);
    }
    EXPECT_EQ(Edit(&dlg, 1017)->text(), QStringLiteral("日本語"));
    EXPECT_EQ(Body(&dlg)->toPlainText(), QStringLiteral("日本語"));
}

TEST_F(PostDlgTest, EscapeCancelsAndReleasesTheReferences) {
    CPostDlg& dlg = Open({}, "x", "<a@x>");
    // Escape rejects the dialog and empties m_pszReferences, unlike the Load button, which leaves
    // it as Open set it.
    QTest::keyClick(Edit(&dlg, 1017), Qt::Key_Escape);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_EQ(dlg.m_pszReferences, "");
}

// An answer that gives up (here: a message box came instead of the file dialog awaited) fails
// the test and closes what is open, so the test goes on instead of waiting in a modal loop.
void AwaitAFileDialogWhileAMessageBoxIsOpen() {
    // The third argument bounds the wait. The message box opened instead makes the answer give up,
    // report the failure, and close the box, so exec returns.
    WhenModal<QFileDialog>([](QFileDialog*) {}, {}, 50);
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("kestro"), QStringLiteral("other"));
    box.exec();
}

TEST(ModalAnswerTest, GivingUpClosesTheDialogThatIsOpen) {
    EXPECT_NONFATAL_FAILURE(AwaitAFileDialogWhileAMessageBoxIsOpen(), "no modal dialog came up");
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace

namespace {

// With the check on, each finding is a warning: half-width katakana made full width, wide lines
// wrapped, a long signature and a wide crosspost posted through or not at all.
TEST_F(PostDlgTest, TheCheckBeforePostWarnsAndOffersItsChanges) {
    std::ofstream(m_work / "kestro.ini", std::ios::binary)
        << "[POSTING]\r\nCHECKBEFOREPOST=1\r\n[ENVIRONMENT]\r\nNAME=Taro\r\nEMAIL=t@example.jp\r\n"
           "SIG=1=0d=0a2=0d=0a3=0d=0a4=0d=0a5\r\n";
    CPostDlg& dlg = Open();
    dlg.m_strSettingsPath = (m_work / "kestro.ini").string();
    Edit(&dlg, 1017)->setText(QStringLiteral("ｶﾀｶﾅのﾀﾞｲﾒｲ"));
    // At 81 characters this line passes the 76-column limit, and its single space is where the
    // wrap falls.
    const QString wide = QString(40, u'x') + u' ' + QString(40, u'y');
    Body(&dlg)->setPlainText(QStringLiteral("ﾊﾟﾝ\n") + wide);
    // Six groups exceed the limit of five; the Followup-To is filled so that the crosspost warning
    // is the only one for the groups.
    Edit(&dlg, 1014)->setText(QStringLiteral("a.1,a.2,a.3,a.4,a.5,a.6"));
    Edit(&dlg, 1018)->setText(QStringLiteral("a.1"));
    QStringList asked;
    // Answers the warnings in turn: the change for the first two, through for the signature,
    // Cancel for the crosspost (nothing posted, the dialog stays).
    const QMessageBox::StandardButton answers[] = {QMessageBox::Yes, QMessageBox::Yes,
                                                   QMessageBox::Ok, QMessageBox::Cancel};
    // Each handler registers the next one before clicking, so the following warning, which opens
    // as soon as this one closes, is already awaited.
    std::function<void(std::size_t)> answer = [&](std::size_t i) {
        WhenModal<QMessageBox>([&, i](QMessageBox* box) {
            asked << box->text();
            if (i + 1 < std::size(answers)) answer(i + 1);
            box->button(answers[i])->click();
        });
    };
    answer(0);
    // The click returns once the crosspost warning is cancelled, with nothing posted.
    Control<QPushButton>(&dlg, 1)->click();
    ASSERT_EQ(asked.size(), 4) << asked.join(u'|').toStdString();
    EXPECT_TRUE(asked[0].startsWith(QStringLiteral("半角カナがあります")));
    EXPECT_EQ(asked[1], QStringLiteral("76 桁を超える行が 1 行あります。"));
    EXPECT_EQ(asked[2], QStringLiteral("署名が 5 行あります（4 行までにしてください）。"));
    EXPECT_EQ(asked[3],
              QStringLiteral("6 個のグループにクロスポストします（5 個までにしてください）。"));
    EXPECT_TRUE(dlg.isVisible());
    // The first Yes made the half-width katakana full width in both the subject and the body. The
    // second wrapped the wide line at its space, which stays at the end of the first line.
    EXPECT_EQ(Edit(&dlg, 1017)->text(), QStringLiteral("カタカナのダイメイ"));
    EXPECT_EQ(Body(&dlg)->toPlainText(),
              QStringLiteral("パン\n") + QString(40, u'x') + u' ' + u'\n' + QString(40, u'y'));
}

}  // namespace
