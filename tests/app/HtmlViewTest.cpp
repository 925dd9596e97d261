#include <QWebEnginePage>
#include <QWebEngineHistory>
#include <algorithm>
#include <fstream>

#include "AppFixture.h"
#include "kestro/app/CHtmlViewCtl.h"

namespace {

void WriteBytes(const std::filesystem::path& file, const std::string& bytes)
{
    std::ofstream(file, std::ios::binary) << bytes;
}

// "日本語の本文" in Shift-JIS.
const std::string kSjisText = "\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x96\x7b\x95\xb6";

}  // namespace

TEST_F(AppTest, StartPageIsShownAtStartup)
{
    std::filesystem::copy_file(std::filesystem::path(KESTRO_SOURCE_DIR) / "resources/kestropb.htm",
                               m_work / "kestropb.htm");
    CKestroDlg& dlg = Start();
    auto* view = dlg.findChild<CHtmlViewCtl*>();
    ASSERT_TRUE(Shows(view, CHtmlViewCtl::LocalUrl(m_work / "kestropb.htm")));
    EXPECT_TRUE(PlainText(view).contains(QStringLiteral("へようこそ")));
}

TEST_F(AppTest, MissingStartPageStillOpensTheWindow)
{
    CKestroDlg& dlg = Start();
    auto* view = dlg.findChild<CHtmlViewCtl*>();
    EXPECT_TRUE(Shows(view, CHtmlViewCtl::LocalUrl(m_work / "kestropb.htm")));
    EXPECT_TRUE(dlg.isVisible());
}

TEST_F(AppTest, PartFilesShowAsShiftJisWhateverTheirMetaSaysAndRunNoScript)
{
    CKestroDlg& dlg = Start();
    auto* view = dlg.findChild<CHtmlViewCtl*>();
    WriteBytes(m_work / "part.htm",
               "<html><head><meta charset=\"utf-8\"><title>T</title></head><body><p>" +
                   kSjisText + "</p><script>document.title='script ran';"
                               "document.body.innerHTML='gone';</script></body></html>");
    view->NavigatePath(m_work / "part.htm");
    ASSERT_TRUE(Shows(view, CHtmlViewCtl::LocalUrl(m_work / "part.htm")));
    EXPECT_TRUE(PlainText(view).contains(QStringLiteral("日本語の本文")));
    EXPECT_EQ(view->title(), QStringLiteral("T"));

    WriteBytes(m_work / "body.txt", "<b>" + kSjisText + "</b>\r\n");
    view->Navigate((m_work / "body.txt").string());
    ASSERT_TRUE(Shows(view, CHtmlViewCtl::LocalUrl(m_work / "body.txt")));
    EXPECT_TRUE(PlainText(view).contains(QStringLiteral("<b>日本語の本文</b>")));
}

TEST_F(AppTest, FilesOutsideTheWorkingAndTemporaryFoldersAreNotServed)
{
    WriteBytes(m_base / "secret.txt", "secret words");
    CKestroDlg& dlg = Start();
    auto* view = dlg.findChild<CHtmlViewCtl*>();
    view->Navigate((m_work / ".." / "secret.txt").string());
    WaitFor([&] { return !view->page()->isLoading(); }, 500);
    WaitFor([&] { return !view->page()->isLoading(); }, 10000);
    EXPECT_FALSE(PlainText(view).contains(QStringLiteral("secret words")));
}

TEST_F(AppTest, BackAtStartDoesNothingAndBackAfterAFailedHomeReturns)
{
    WriteIni("[KESTRO]\nHOME=http://127.0.0.1:9/bellcove/\n");
    WriteBytes(m_work / "kestropb.htm", "<html><body>start</body></html>");
    CKestroDlg& dlg = Start();
    auto* view = dlg.findChild<CHtmlViewCtl*>();
    const QUrl start = CHtmlViewCtl::LocalUrl(m_work / "kestropb.htm");
    ASSERT_TRUE(Shows(view, start));

    Button(1028)->click();  // 戻る
    WaitFor([] { return false; }, 300);
    EXPECT_EQ(view->url(), start);

    Button(1030)->click();  // ﾎｰﾑ
    ASSERT_TRUE(Shows(view, QUrl(QStringLiteral("http://127.0.0.1:9/bellcove/"))));
    Button(1028)->click();
    EXPECT_TRUE(Shows(view, start));
    Button(1029)->click();  // 進む
    EXPECT_TRUE(Shows(view, QUrl(QStringLiteral("http://127.0.0.1:9/bellcove/"))));
}

TEST(TextAsPage, KeepsEveryByteOfTheTextAcrossItsBlocks)
{
    std::string many;
    for (int i = 0; i < 450; ++i)
        many += "line " + std::to_string(i) + (i % 3 ? " <a&b>\r\n" : "\r\n");
    const std::string cases[] = {
        "",
        "\r\nfirst line empty\r\n",
        "no line end",
        "<b>" + kSjisText + "</b> & \x83\x5c\x83\x3e\r\n",  // ソ, > as Shift-JIS bytes
        many,
    };
    for (const std::string& text : cases) {
        const QByteArray page = CHtmlViewCtl::TextAsPage(QByteArray::fromStdString(text));
        // Every block's text, with the line break the parser drops after <pre>, unescaped.
        std::string back;
        qsizetype at = 0;
        int blocks = 0;
        while ((at = page.indexOf("<pre>\n", at)) >= 0) {
            at += 6;
            const qsizetype end = page.indexOf("</pre>", at);
            QByteArray block = page.mid(at, end - at);
            EXPECT_FALSE(block.contains('<')) << text;
            block.replace("&lt;", "<").replace("&gt;", ">").replace("&amp;", "&");
            back += block.toStdString();
            ++blocks;
        }
        EXPECT_EQ(back, text);
        const auto lines = std::count(text.begin(), text.end(), '\n') +
                           (text.empty() || text.back() == '\n' ? 0 : 1);
        EXPECT_EQ(blocks, (lines + 199) / 200) << "blocks of 200 lines";
    }
}
