/*
 * Tests the article view of the main window: the start page at startup, part files shown as
 * Shift-JIS with their scripts off, the limits on what a part page may load, refresh to or open,
 * the ﾎｰﾑ/戻る/進む history, and the splitting of plain text into a page. Most tests write the files
 * and ini they need first, then call Start, then drive the CHtmlViewCtl found under the dialog.
 * CountingWebServer counts every connection on the loopback address, so a test can require that
 * none was made. DesktopBrowser catches every URL handed to the desktop. PartFiles makes uniquely
 * named files in the part folder and removes them when it goes out of scope.
 */
#include <unistd.h>

#include <QBuffer>
#include <QDesktopServices>
#include <QImage>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>

#include "AppFixture.h"
#include "kestro/widgets/CHtmlViewCtl.h"
#include "platform/Paths.h"

namespace {

// The file is opened in binary mode, so "\r\n" and Shift-JIS bytes reach the disk unchanged, and
// an existing file is truncated. The temporary stream closes at the end of the statement, so the
// bytes are on disk before the caller goes on.
void WriteBytes(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

// A web server on 127.0.0.1 that counts every connection made to it and answers each request
// with a small page, or with a redirect where one is set.
class CountingWebServer {
public:
    // Listening on port 0 lets the system pick a free port, which Url and SecureUrl read back. A
    // connection is counted as soon as it is accepted, before any request arrives, so a check for
    // zero also catches a connection that is opened and never used.
    CountingWebServer() {
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            // One newConnection signal can stand for several queued connections, so the loop takes
            // them until none is left.
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                ++m_connections;
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                // The socket is the context object, so the readyRead lambda is dropped when
                // deleteLater destroys the socket.
                QObject::connect(socket, &QTcpSocket::readyRead, socket,
                                 [this, socket] { Answer(socket); });
            }
        });
    }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(m_server.serverPort()) + path;
    }
    // This uses the same plain-HTTP port. The server never speaks TLS, so a secure load cannot
    // succeed, but its attempt still shows up in Connections.
    std::string SecureUrl(const std::string& path) const {
        return "https://127.0.0.1:" + std::to_string(m_server.serverPort()) + path;
    }
    void Redirect(const std::string& from, const std::string& to) { m_redirects[from] = to; }
    int Connections() const { return m_connections; }
    // A line is added only when a request's headers have arrived complete.
    std::string Requests() const { return m_requests; }  // "GET /path" lines

private:
    // Bytes are gathered per socket in m_pending until the blank line that ends the headers; only
    // the request line is read, and any body is ignored. For example, "GET /frame HTTP/1.1" splits
    // on spaces into three parts, and the path is "/frame". A line without a space gives an empty
    // path.
    void Answer(QTcpSocket* socket) {
        QByteArray& in = m_pending[socket];
        in += socket->readAll();
        if (!in.contains("\r\n\r\n")) return;
        const QByteArray line = in.left(in.indexOf("\r\n"));
        m_requests += line.toStdString() + "\n";
        const QList<QByteArray> parts = line.split(' ');
        const std::string path = parts.size() > 1 ? parts[1].toStdString() : std::string();
        // The entry is erased once the reply is chosen, so the map holds no socket that has
        // already been answered.
        m_pending.erase(socket);
        QByteArray reply;
        // Redirects match the path exactly. The Location value is sent as given, so a bare path
        // such as "/bellcove/top.htm" resolves against this same server.
        if (auto it = m_redirects.find(path); it != m_redirects.end()) {
            reply = "HTTP/1.1 302 Found\r\nLocation: " + QByteArray::fromStdString(it->second) +
                    "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        } else {
            // The body repeats the path, so a test can tell which page was served, for example
            // "remote page /bellcove/top.htm".
            const QByteArray body =
                "<html><body>remote page " + QByteArray::fromStdString(path) + "</body></html>";
            // The length is taken from the body itself. With "Connection: close" and
            // disconnectFromHost after the write, the client sees one response per connection;
            // disconnectFromHost lets queued data be written before the socket closes.
            reply = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                    QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        }
        socket->write(reply);
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    // Partial requests are kept here, keyed by the socket they came from, until their headers are
    // complete.
    std::map<QTcpSocket*, QByteArray> m_pending;
    std::map<std::string, std::string> m_redirects;
    int m_connections = 0;
    std::string m_requests;
};

// Takes what the program hands to the desktop's browser.
class DesktopBrowser : public QObject {
    Q_OBJECT
public:
    // Registering this object for http, https and mailto makes QDesktopServices::openUrl call the
    // Open slot instead of launching a browser. The slot is named by a string, which is why the
    // class needs Q_OBJECT and the moc include at the end of the file.
    DesktopBrowser() {
        for (const char* scheme : {"http", "https", "mailto"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "Open");
    }
    // The handlers are unset again, so a later openUrl never reaches a destroyed object.
    ~DesktopBrowser() override {
        for (const char* scheme : {"http", "https", "mailto"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
    // Every URL received, in order, as the string form of the QUrl.
    std::vector<std::string> opened;

public slots:
    void Open(const QUrl& url) { opened.push_back(url.toString().toStdString()); }
};

// Files in the folder the article parts are shown from, removed at the end of the test.
class PartFiles {
public:
    // The error_code overload makes a missing file a silent no-op instead of an exception thrown
    // from a destructor.
    ~PartFiles() {
        std::error_code ec;
        for (const auto& file : m_files) std::filesystem::remove(file, ec);
    }
    // mkstemp rewrites the trailing XXXXXX of the pattern in place and creates that file, which
    // reserves the name. The real file is that name plus the extension; for example,
    // "view-test-ab12Cd" and "view-test-ab12Cd.htm". Both are recorded so the destructor removes
    // both. If mkstemp fails, the test records the failure and goes on with the unchanged pattern.
    std::filesystem::path Add(const std::string& extension, const std::string& bytes) {
        // Part files live in this process's part folder.
        std::string pattern = (platform::PartFolder() / "view-test-XXXXXX").string();
        const int fd = ::mkstemp(pattern.data());
        EXPECT_GE(fd, 0);
        if (fd >= 0) ::close(fd);
        const std::filesystem::path unique = pattern;
        const std::filesystem::path file = unique.string() + extension;
        WriteBytes(file, bytes);
        m_files.push_back(unique);
        m_files.push_back(file);
        return file;
    }

private:
    std::vector<std::filesystem::path> m_files;
};

// A 3x2 image, so an image that loaded reports naturalWidth 3, while one that was blocked reports
// 0.
std::string Png() {
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// The view's own address for a file. It is used both inside the pages and to compare against
// view->url().
std::string LocalAddress(const std::filesystem::path& file) {
    return CHtmlViewCtl::LocalUrl(file).toString().toStdString();
}

// Runs a script beside the page (the page's own scripts stay off) and returns its result.
QVariant Evaluate(CHtmlViewCtl* view, const QString& script) {
    // ApplicationWorld runs the script apart from the page's own world, so it works even though
    // the page's scripts are off. If nothing answers within 10 s, the result stays an invalid
    // QVariant, whose string form is empty.
    QVariant result;
    bool done = false;
    view->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld, [&](const QVariant& v) {
        result = v;
        done = true;
    });
    WaitFor([&] { return done; }, 10000);
    return result;
}

// "日本語の本文" in Shift-JIS.
const std::string kSjisText = "\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x96\x7b\x95\xb6";

}  // namespace

// The real start page from the source tree is copied into the work folder before Start, so startup
// finds it there.
TEST_F(AppTest, StartPageIsShownAtStartup) {
    std::filesystem::copy_file(std::filesystem::path(KESTRO_SOURCE_DIR) / "resources/kestropb.htm",
                               m_work / "kestropb.htm");
    CKestroDlg& dlg = Start();
    auto* view = dlg.findChild<CHtmlViewCtl*>();
    ASSERT_TRUE(Shows(view, CHtmlViewCtl::LocalUrl(m_work / "kestropb.htm")));
    EXPECT_TRUE(PlainText(view).contains(QStringLiteral("へようこそ")));
}

// Even with no start page on disk, the view still targets its address and the window is shown.
TEST_F(AppTest, MissingStartPageStillOpensTheWindow) {
    CKestroDlg& dlg = Start();
    auto* view = dlg.findChild<CHtmlViewCtl*>();
    EXPECT_TRUE(Shows(view, CHtmlViewCtl::LocalUrl(m_work / "kestropb.htm")));
    EXPECT_TRUE(dlg.isVisible());
}

// The meta tag claims UTF-8, yet the text must decode as Shift-JIS. The script would overwrite
// both the title and the body, so the title "T" and the text still being there show that it never
// ran.
TEST_F(AppTest, PartFilesShowAsShiftJisWhateverTheirMetaSaysAndRunNoScript) {
    CKestroDlg& dlg = Start();
    auto* view = dlg.findChild<CHtmlViewCtl*>();
    WriteBytes(m_work / "part.htm",
               "<html><head><meta charset=\"utf-8\"><title>T</title></head><body><p>" + kSjisText +
                   "</p><script>document.title='script ran';"
                   "document.body.innerHTML='gone';</script></body></html>");
    view->NavigatePath(m_work / "part.htm");
    ASSERT_TRUE(Shows(view, CHtmlViewCtl::LocalUrl(m_work / "part.htm")));
    EXPECT_TRUE(PlainText(view).contains(QStringLiteral("日本語の本文")));
    EXPECT_EQ(view->title(), QStringLiteral("T"));

    // A .txt part is shown as text: its markup appears literally instead of being applied.
    WriteBytes(m_work / "body.txt", "<b>" + kSjisText + "</b>\r\n");
    view->Navigate((m_work / "body.txt").string());
    ASSERT_TRUE(Shows(view, CHtmlViewCtl::LocalUrl(m_work / "body.txt")));
    EXPECT_TRUE(PlainText(view).contains(QStringLiteral("<b>日本語の本文</b>")));
}

TEST_F(AppTest, FilesOutsideTheWorkingAndTemporaryFoldersAreNotServed) {
    WriteBytes(m_base / "secret.txt", "secret words");
    CKestroDlg& dlg = Start();
    auto* view = dlg.findChild<CHtmlViewCtl*>();
    // The "..'" step leaves the work folder for m_base, where secret.txt was written.
    view->Navigate((m_work / ".." / "secret.txt").string());
    WaitFor([&] { return !view->page()->isLoading(); }, 500);
    WaitFor([&] { return !view->page()->isLoading(); }, 10000);
    EXPECT_FALSE(PlainText(view).contains(QStringLiteral("secret words")));
}

TEST_F(AppTest, BackAtStartDoesNothingAndBackAfterAFailedHomeReturns) {
    // HOME points at an address this test expects to fail to load; the view still reports it as
    // its URL.
    WriteIni("[KESTRO]\nHOME=http://127.0.0.1:9/bellcove/\n");
    WriteBytes(m_work / "kestropb.htm", "<html><body>start</body></html>");
    CKestroDlg& dlg = Start();
    auto* view = dlg.findChild<CHtmlViewCtl*>();
    const QUrl start = CHtmlViewCtl::LocalUrl(m_work / "kestropb.htm");
    ASSERT_TRUE(Shows(view, start));

    Button(1028)->click();  // 戻る
    // A condition that is never true turns WaitFor into a plain 300 ms pause, which gives a
    // wrongly started navigation time to show.
    WaitFor([] { return false; }, 300);
    EXPECT_EQ(view->url(), start);

    Button(1030)->click();  // ﾎｰﾑ
    ASSERT_TRUE(Shows(view, QUrl(QStringLiteral("http://127.0.0.1:9/bellcove/"))));
    Button(1028)->click();
    EXPECT_TRUE(Shows(view, start));
    Button(1029)->click();  // 進む
    EXPECT_TRUE(Shows(view, QUrl(QStringLiteral("http://127.0.0.1:9/bellcove/"))));
}

// An article's HTML part may load the files of its own folder and nothing else: no remote image,
// frame, stylesheet or other load reaches a web server, and no file outside the folder shows.
TEST_F(AppTest, PartPageLoadsOnlyFilesOfItsFolder) {
    // The page links a resource of every kind it can (stylesheets, icon, prefetch, preload,
    // @import, background, font, images, frames, object, media and ping). Only the part's own
    // image and stylesheet may load.
    CountingWebServer web;
    PartFiles parts;
    WriteBytes(m_work / "outside.png", Png());
    WriteBytes(m_work / "outside.css", "p{color:rgb(1,2,3)}");
    WriteBytes(m_work / "secret.htm", "<html><body>secret words</body></html>");
    const auto own = parts.Add(".png", Png());
    const auto ownCss = parts.Add(".css", "h1{color:rgb(4,5,6)}");
    // A relative path that climbs out of the part folder to a file in the work folder, so the
    // check covers escape through "..", not only absolute addresses.
    const std::string outsideRelative =
        "../../" + m_base.filename().string() + "/work/outside.png";  // from the part folder
    const std::string page =
        "<html><head>"
        "<link rel=\"stylesheet\" href=\"" +
        web.Url("/style.css") +
        "\">"
        "<link rel=\"stylesheet\" href=\"" +
        web.SecureUrl("/secure.css") +
        "\">"
        "<link rel=\"stylesheet\" href=\"" +
        LocalAddress(m_work / "outside.css") +
        "\">"
        "<link rel=\"stylesheet\" href=\"" +
        ownCss.filename().string() +
        "\">"
        "<link rel=\"icon\" href=\"" +
        web.Url("/favicon.ico") +
        "\">"
        "<link rel=\"prefetch\" href=\"" +
        web.Url("/prefetch") +
        "\">"
        "<link rel=\"preload\" as=\"image\" href=\"" +
        web.Url("/preload.png") +
        "\">"
        "<style>@import url(\"" +
        web.Url("/import.css") +
        "\");"
        "body{background:url(\"" +
        web.Url("/background.png") +
        "\")}"
        "@font-face{font-family:f;src:url(\"" +
        web.Url("/font.woff") +
        "\")}"
        "h2{font-family:f}</style>"
        "</head><body><h1>article</h1><h2>font</h2><p>text</p>"
        "<img id=\"own\" src=\"" +
        own.filename().string() +
        "\">"
        "<img id=\"remote\" src=\"" +
        web.Url("/image.png") +
        "\">"
        "<img id=\"relative\" src=\"" +
        outsideRelative +
        "\">"
        "<img id=\"absolute\" src=\"" +
        LocalAddress(m_work / "outside.png") +
        "\">"
        "<img id=\"file\" src=\"file://" +
        (m_work / "outside.png").string() +
        "\">"
        "<iframe src=\"" +
        web.Url("/frame") +
        "\"></iframe>"
        "<iframe src=\"" +
        LocalAddress(m_work / "secret.htm") +
        "\"></iframe>"
        "<object data=\"" +
        web.Url("/object") +
        "\"></object>"
        "<video src=\"" +
        web.Url("/video.mp4") + "\" poster=\"" + web.Url("/poster.png") +
        "\" autoplay></video>"
        "<audio src=\"" +
        web.Url("/audio.ogg") +
        "\" autoplay></audio>"
        "<a href=\"" +
        web.Url("/ping") + "\" ping=\"" + web.Url("/ping") +
        "\">link</a>"
        "</body></html>";
    const auto part = parts.Add(".htm", page);

    CKestroDlg& dlg = Start();
    auto* view = dlg.findChild<CHtmlViewCtl*>();
    view->NavigatePath(part);
    ASSERT_TRUE(Shows(view, part));
    // A fixed wait gives any stray subresource load time to reach the server before the count is
    // read. On failure, Requests lists what got through.
    QTest::qWait(1500);
    EXPECT_EQ(web.Connections(), 0) << web.Requests();
    EXPECT_EQ(view->url().toString().toStdString(), LocalAddress(part));

    auto evaluate = [&](const char* script) {
        return Evaluate(view, QString::fromLatin1(script)).toString().toStdString();
    };
    // Only the image from the part's own folder decodes, to width 3; each blocked image reports 0.
    EXPECT_EQ(evaluate("Array.from(document.images).map(i => i.id + '=' + i.naturalWidth)"
                       ".join(' ')"),
              "own=3 remote=0 relative=0 absolute=0 file=0");
    // The part's own stylesheet applies; computed colours read back in the form "rgb(4, 5, 6)".
    EXPECT_EQ(evaluate("getComputedStyle(document.querySelector('h1')).color"), "rgb(4, 5, 6)");
    // The outside stylesheet must not apply. The default colour is not fixed, so the check is only
    // that the colour is not the one that stylesheet sets.
    EXPECT_NE(evaluate("getComputedStyle(document.querySelector('p')).color"), "rgb(1, 2, 3)");
}

// A part navigates nowhere by itself: a refresh to a web page, to another file of its folder or
// to a file elsewhere leaves it shown.
TEST_F(AppTest, PartPageRefreshGoesNowhere) {
    CountingWebServer web;
    PartFiles parts;
    WriteBytes(m_work / "elsewhere.htm", "<html><body>elsewhere</body></html>");
    const auto sibling = parts.Add(".htm", "<html><body>sibling</body></html>");
    CKestroDlg& dlg = Start();
    auto* view = dlg.findChild<CHtmlViewCtl*>();
    for (const std::string& target :
         {web.Url("/refresh"), sibling.filename().string(), LocalAddress(sibling),
          LocalAddress(m_work / "elsewhere.htm"),
          std::string("file://") + (m_work / "elsewhere.htm").string()}) {
        // Each target gets a new part file with a zero-delay refresh.
        const auto part = parts.Add(
            ".htm", "<html><head><meta http-equiv=\"refresh\" content=\"0; url=" + target +
                        "\"></head><body>article</body></html>");
        view->NavigatePath(part);
        ASSERT_TRUE(Shows(view, part)) << target;
        // One second is left for the refresh to fire; afterwards the view must still show the part
        // and its text.
        QTest::qWait(1000);
        EXPECT_EQ(view->url().toString().toStdString(), LocalAddress(part)) << target;
        EXPECT_TRUE(PlainText(view).contains(QStringLiteral("article"))) << target;
    }
    EXPECT_EQ(web.Connections(), 0) << web.Requests();
}

// A link the user clicks in a part opens in the desktop's browser, not in the view; a link to a
// local file elsewhere opens nowhere.
TEST_F(AppTest, LinkClickedInAPartOpensInTheDesktopBrowser) {
    CountingWebServer web;
    DesktopBrowser browser;
    PartFiles parts;
    WriteBytes(m_work / "elsewhere.htm", "<html><body>elsewhere</body></html>");
    CKestroDlg& dlg = Start();
    auto* view = dlg.findChild<CHtmlViewCtl*>();
    // Each case gives the link address, its target attribute and whether the desktop browser
    // should receive it.
    const struct {
        std::string href, target;
        bool opens;
    } cases[] = {
        {web.Url("/link"), "", true},
        {web.Url("/window"), "_blank", true},
        {"mailto:someone@example.com", "", true},
        {LocalAddress(m_work / "elsewhere.htm"), "", false},
        {"file://" + (m_work / "elsewhere.htm").string(), "", false},
    };
    for (const auto& c : cases) {
        browser.opened.clear();
        // The link is a 400 px block at the top of a page with no margin, so a click at (20, 20)
        // lands on it.
        const auto part =
            parts.Add(".htm", "<html><body style=\"margin:0\"><a href=\"" + c.href +
                                  "\" target=\"" + c.target +
                                  "\" style=\"display:block;width:100%;height:400px\">"
                                  "link</a></body></html>");
        view->NavigatePath(part);
        ASSERT_TRUE(Shows(view, part)) << c.href;
        QTest::qWait(300);  // the first frame drawn, so the click finds the link
        // The click goes to the focus proxy, the child widget of the view that receives mouse
        // input.
        QTest::mouseClick(view->focusProxy(), Qt::LeftButton, {}, QPoint(20, 20));
        // Cases that open wait up to 5 s for the browser to receive the link; cases that must not
        // open wait a fixed second and then check that nothing arrived.
        if (c.opens)
            EXPECT_TRUE(WaitFor([&] { return !browser.opened.empty(); }, 5000)) << c.href;
        else
            QTest::qWait(1000);
        // Exactly one open is expected, with the link unchanged.
        EXPECT_EQ(browser.opened,
                  c.opens ? std::vector<std::string>{c.href} : std::vector<std::string>{});
        EXPECT_EQ(view->url().toString().toStdString(), LocalAddress(part)) << c.href;
    }
    EXPECT_EQ(web.Connections(), 0) << web.Requests();
}

// After a part, "ﾎｰﾑ" reaches the home page (through its server's redirect), and "戻る" and
// "進む" move between the two.
TEST_F(AppTest, HomeBackAndForwardFromAPart) {
    CountingWebServer web;
    PartFiles parts;
    // The server sends "/bellcove/" on to "/bellcove/top.htm", so the home URL shown must be the
    // address after the redirect.
    web.Redirect("/bellcove/", "/bellcove/top.htm");
    WriteIni("[KESTRO]\nHOME=" + web.Url("/bellcove/") + "\n");
    WriteBytes(m_work / "kestropb.htm", "<html><body>start</body></html>");
    const auto part = parts.Add(".htm", "<html><body>article</body></html>");
    CKestroDlg& dlg = Start();
    auto* view = dlg.findChild<CHtmlViewCtl*>();
    const QUrl start = CHtmlViewCtl::LocalUrl(m_work / "kestropb.htm");
    ASSERT_TRUE(Shows(view, start));
    view->NavigatePath(part);
    ASSERT_TRUE(Shows(view, part));

    const QUrl top(QString::fromStdString(web.Url("/bellcove/top.htm")));
    Button(1030)->click();  // ﾎｰﾑ
    ASSERT_TRUE(Shows(view, top)) << web.Requests();
    EXPECT_TRUE(PlainText(view).contains(QStringLiteral("remote page /bellcove/top.htm")));
    // The history is start, part, top. Two steps back reach the start page, and two steps forward
    // return to top.
    Button(1028)->click();  // 戻る
    EXPECT_TRUE(Shows(view, part));
    Button(1028)->click();
    EXPECT_TRUE(Shows(view, start));
    Button(1029)->click();  // 進む
    EXPECT_TRUE(Shows(view, part));
    Button(1029)->click();
    EXPECT_TRUE(Shows(view, top));
}

TEST(TextAsPage, KeepsEveryByteOfTheTextAcrossItsBlocks) {
    // 450 lines, each ending in "\r\n". Every line whose number is not a multiple of 3 carries
    // "<", ">" and "&", which must be escaped.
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
    // Each case must read back byte for byte from the page's <pre> blocks, and the number of
    // blocks must follow from its line count.
    for (const std::string& text : cases) {
        const QByteArray page = CHtmlViewCtl::TextAsPage(QByteArray::fromStdString(text));
        // Every block's text, with the line break the parser drops after <pre>, unescaped.
        std::string back;
        qsizetype at = 0;
        int blocks = 0;
        while ((at = page.indexOf("<pre>\n", at)) >= 0) {
            // This skips the 6 bytes of "<pre>\n"; that newline is not part of the text.
            at += 6;
            const qsizetype end = page.indexOf("</pre>", at);
            QByteArray block = page.mid(at, end - at);
            // A raw '<' inside a block would mean a character of the text was left unescaped.
            EXPECT_FALSE(block.contains('<')) << text;
            // "&amp;" is replaced last, so text that itself contained "&lt;" (escaped as
            // "&amp;lt;") comes back as "&lt;" and not as "<".
            block.replace("&lt;", "<").replace("&gt;", ">").replace("&amp;", "&");
            back += block.toStdString();
            ++blocks;
        }
        EXPECT_EQ(back, text);
        // Lines are the newlines plus one for an unterminated last line. "" gives 0 lines and 0
        // blocks, "no line end" gives 1 line and 1 block, and the 450-line text gives (450 + 199)
        // / 200 = 3 blocks.
        const auto lines = std::count(text.begin(), text.end(), '\n') +
                           (text.empty() || text.back() == '\n' ? 0 : 1);
        EXPECT_EQ(blocks, (lines + 199) / 200) << "blocks of 200 lines";
    }
}

#include "HtmlViewTest.moc"
