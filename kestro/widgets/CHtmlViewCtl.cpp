#include "kestro/widgets/CHtmlViewCtl.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/SjisExt.h"
#include "platform/qt/SjisText.h"

namespace {

// Local files go through this scheme so that the view is told their encoding, which takes
// precedence over any <meta> charset inside them.
constexpr char kScheme[] = "kestro-file";

std::mutex g_foldersLock;
std::vector<std::filesystem::path> g_folders;
std::filesystem::path g_partFolder;

bool IsAllowed(const std::filesystem::path& file) {
    std::error_code ec;
    const auto real = std::filesystem::weakly_canonical(file, ec);
    if (ec) return false;
    std::lock_guard lock(g_foldersLock);
    for (const auto& folder : g_folders) {
        auto [f, r] = std::mismatch(folder.begin(), folder.end(), real.begin(), real.end());
        if (f == folder.end()) return true;
    }
    return false;
}

// The file a local address names; empty for any other address.
QString LocalPath(const QUrl& url) {
    return url.scheme() == QLatin1String(kScheme) ? url.path(QUrl::FullyDecoded) : QString();
}

// A file of the part folder itself (not of a folder below it), by its local address.
bool IsPartFile(const QUrl& url) {
    const QString path = LocalPath(url);
    if (path.isEmpty()) return false;
    std::error_code ec;
    const auto real = std::filesystem::weakly_canonical(path.toStdString(), ec);
    std::lock_guard lock(g_foldersLock);
    return !ec && !g_partFolder.empty() && real.parent_path() == g_partFolder;
}

// Pages shown from the part folder hold what a sender wrote. Such a page loads only files of
// that folder: a remote load tells the sender who read the article and when, and any other
// local file is none of the sender's business.
class PartPageInterceptor : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        if (info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame)
            return;  // the page's navigation rule decides
        if (IsPartFile(info.firstPartyUrl()) && !IsPartFile(info.requestUrl())) info.block(true);
    }
};

bool IsWebAddress(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

bool OpensInDesktopBrowser(const QUrl& url) {
    return IsWebAddress(url) || url.scheme().toLower() == QLatin1String("mailto");
}

// A page shown from the part folder navigates nowhere by itself (no refresh, no frame from
// elsewhere); a link the user clicks in it opens in the desktop's browser. The program's own
// navigations (a part, the start page, the home page and its server's redirects, back and
// forward) and every other page behave as in a browser.
class CHtmlViewPage : public QWebEnginePage {
public:
    explicit CHtmlViewPage(QWebEngineProfile* profile, QObject* parent)
        : QWebEnginePage(profile, parent) {
        setUrlRequestInterceptor(new PartPageInterceptor(this));
        connect(this, &QWebEnginePage::newWindowRequested, this,
                [](QWebEngineNewWindowRequest& request) {
                    if (request.isUserInitiated() && OpensInDesktopBrowser(request.requestedUrl()))
                        QDesktopServices::openUrl(request.requestedUrl());
                });
        connect(this, &QWebEnginePage::loadingChanged, this,
                [this](const QWebEngineLoadingInfo& info) {
                    if (info.status() != QWebEngineLoadingInfo::LoadStartedStatus &&
                        info.url() == m_webLoad)
                        m_webLoad.clear();
                });
    }

protected:
    bool acceptNavigationRequest(const QUrl& target, NavigationType type,
                                 bool isMainFrame) override {
        if (isMainFrame && (type == NavigationTypeTyped || type == NavigationTypeBackForward)) {
            m_webLoad = IsWebAddress(target) ? target : QUrl();
            return true;
        }
        // url() is still the page shown, until the navigation asked for here has come in.
        if (!IsPartFile(url())) return true;
        if (!isMainFrame)  // a frame of the page may show another file of the folder
            return IsPartFile(target);
        switch (type) {
        case NavigationTypeRedirect:
            // The redirect of a web server the program is loading from; a part has no server.
            if (m_webLoad.isEmpty() || !IsWebAddress(target)) return false;
            m_webLoad = target;
            return true;
        case NavigationTypeReload:
            return target == url();
        case NavigationTypeLinkClicked:
            if (IsPartFile(target)) return true;
            if (OpensInDesktopBrowser(target)) QDesktopServices::openUrl(target);
            return false;
        default:
            return false;
        }
    }

private:
    QUrl m_webLoad;  // the web address the program is loading, until it has come in
};

// A text file as a page that shows it exactly as the browser shows plain text, but in blocks of
// lines of which all but the first are laid out only when they come into view: a long article
// then opens at once instead of after the layout of all its text. Splitting at LF bytes and
// escaping "&", "<" and ">" byte by byte is safe in Shift-JIS, whose second bytes are never below
// 0x40.
}  // namespace

QByteArray CHtmlViewCtl::TextAsPage(const QByteArray& text, const QByteArray& charset) {
    constexpr int kLinesPerBlock = 200;
    QByteArray page;
    page.reserve(text.size() + text.size() / 8 + 512);
    page += "<!DOCTYPE html><html><head><meta charset=\"" + charset + "\"><style>"
        "pre{margin:0;word-wrap:break-word;white-space:pre-wrap}"
        "pre+pre{content-visibility:auto;contain-intrinsic-size:auto 3000px}"
        "</style></head><body>";
    qsizetype at = 0;
    while (at < text.size()) {
        qsizetype end = at;
        for (int n = 0; n < kLinesPerBlock && end < text.size(); ++n) {
            const qsizetype lf = text.indexOf('\n', end);
            end = lf < 0 ? text.size() : lf + 1;
        }
        // The parser drops one line break right after <pre>: give it one to drop.
        page += "<pre>\n";
        for (qsizetype i = at; i < end; ++i) {
            const char c = text[i];
            if (c == '&')
                page += "&amp;";
            else if (c == '<')
                page += "&lt;";
            else if (c == '>')
                page += "&gt;";
            else
                page += c;
        }
        page += "</pre>";
        at = end;
    }
    page += "</body></html>";
    return page;
}

QByteArray CHtmlViewCtl::PageCharset(QByteArray& text) {
    const std::string_view bytes(text.constData(), static_cast<std::size_t>(text.size()));
    if (!platform::MayHoldSjisExt(bytes)) return "Shift_JIS";
    text = platform::qt::SjisToQString(std::string(bytes)).toUtf8();
    return "UTF-8";
}

namespace {

class LocalFileHandler : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    void requestStarted(QWebEngineUrlRequestJob* job) override {
        const QString path = LocalPath(job->requestUrl());
        const std::filesystem::path file(path.toStdString());
        if (path.isEmpty() || !IsAllowed(file)) {
            job->fail(QWebEngineUrlRequestJob::RequestDenied);
            return;
        }
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly)) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        QByteArray data = in.readAll();
        const QString suffix = QFileInfo(path).suffix().toLower();
        QByteArray type;
        const bool bHtml = suffix == QLatin1String("htm") || suffix == QLatin1String("html");
        if (bHtml || suffix == QLatin1String("txt")) {
            const QByteArray charset = CHtmlViewCtl::PageCharset(data);
            type = "text/html; charset=" + charset;
            if (!bHtml) data = CHtmlViewCtl::TextAsPage(data, charset);
        } else
            type = QMimeDatabase().mimeTypeForFileNameAndData(path, data).name().toLatin1();
        auto* buffer = new QBuffer(job);
        buffer->setData(data);
        buffer->open(QIODevice::ReadOnly);
        job->reply(type, buffer);
    }
};

}  // namespace

void CHtmlViewCtl::PrepareApplication() {
    static bool done = false;
    if (done) return;
    done = true;
    QWebEngineUrlScheme scheme(kScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    scheme.setFlags(QWebEngineUrlScheme::LocalScheme | QWebEngineUrlScheme::LocalAccessAllowed);
    QWebEngineUrlScheme::registerScheme(scheme);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

void CHtmlViewCtl::AllowFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    auto real = std::filesystem::weakly_canonical(folder, ec);
    if (ec || real.empty()) return;
    std::lock_guard lock(g_foldersLock);
    if (std::find(g_folders.begin(), g_folders.end(), real) == g_folders.end())
        g_folders.push_back(real);
}

void CHtmlViewCtl::SetPartFolder(const std::filesystem::path& folder) {
    AllowFolder(folder);
    std::error_code ec;
    auto real = std::filesystem::weakly_canonical(folder, ec);
    std::lock_guard lock(g_foldersLock);
    g_partFolder = ec ? std::filesystem::path() : real;
}

CHtmlViewCtl::CHtmlViewCtl(QWidget* parent) : QWebEngineView(parent) {
    QWebEngineProfile* profile = QWebEngineProfile::defaultProfile();
    setPage(new CHtmlViewPage(profile, this));
    if (!profile->urlSchemeHandler(kScheme))
        profile->installUrlSchemeHandler(kScheme, new LocalFileHandler(profile));
    QWebEngineSettings* s = page()->settings();
    s->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    // Local pages load nothing from the web (the parts' own rule is the interceptor's).
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setDefaultTextEncoding(QStringLiteral("Shift_JIS"));
}

QUrl CHtmlViewCtl::LocalUrl(const std::filesystem::path& file) {
    QUrl url;
    url.setScheme(QString::fromLatin1(kScheme));
    // A current folder that no longer exists leaves the path as it is: the page is not found.
    std::error_code ec;
    std::filesystem::path full = std::filesystem::absolute(file, ec);
    if (ec) full = file;
    url.setPath(QString::fromStdString(full.lexically_normal().string()));
    return url;
}

void CHtmlViewCtl::Navigate(const std::string& target) {
    const QString text = QString::fromStdString(target);
    const QUrl url(text);
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
        scheme == QLatin1String("file") || scheme == QLatin1String("about") ||
        scheme == QLatin1String(kScheme)) {
        if (scheme == QLatin1String("file"))
            NavigatePath(std::filesystem::path(url.toLocalFile().toStdString()));
        else
            load(url);
        return;
    }
    NavigatePath(std::filesystem::path(target));
}

void CHtmlViewCtl::NavigatePath(const std::filesystem::path& file) { load(LocalUrl(file)); }

void CHtmlViewCtl::GoBack() { back(); }

void CHtmlViewCtl::GoForward() { forward(); }
