/*
 * Provides a web view that shows local files through a custom URL scheme, as well as ordinary web
 * pages. PrepareApplication registers the scheme once, before any web engine profile exists.
 * AllowFolder adds canonical folders to a shared, mutex-guarded list. Each view installs, once per
 * profile, a handler that serves only files under one of those folders, labelling HTML and text as
 * Shift_JIS. LocalUrl and Navigate turn paths and file: URLs into that scheme, while http, https,
 * about and the scheme's own URLs load directly.
 */
#include "kestro/app/CHtmlViewCtl.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <mutex>
#include <vector>

namespace {

// Local files go through this scheme so that the view is told their encoding, which takes
// precedence over any <meta> charset inside them.
constexpr char kScheme[] = "kestro-file";

// Written by AllowFolder and read by the scheme handler, so every access takes this lock.
std::mutex g_foldersLock;
std::vector<std::filesystem::path> g_folders;

bool IsAllowed(const std::filesystem::path& file)
{
    std::error_code ec;
    // Resolves "." and "..", and the symlinks in the existing part of the path, so a path that
    // climbs out of a folder is compared by where it really lands.
    const auto real = std::filesystem::weakly_canonical(file, ec);
    if (ec)
        return false;
    std::lock_guard lock(g_foldersLock);
    for (const auto& folder : g_folders) {
        // A component-wise prefix test: folder /a/b allows /a/b/c.htm but not /a/bc/d.htm, because
        // whole components are compared.
        auto [f, r] = std::mismatch(folder.begin(), folder.end(), real.begin(), real.end());
        if (f == folder.end())
            return true;
    }
    return false;
}

class LocalFileHandler : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    void requestStarted(QWebEngineUrlRequestJob* job) override
    {
        const QString path = job->requestUrl().path();
        const std::filesystem::path file(path.toStdString());
        // An empty path, or one outside every allowed folder, is denied before the file is opened.
        if (path.isEmpty() || !IsAllowed(file)) {
            job->fail(QWebEngineUrlRequestJob::RequestDenied);
            return;
        }
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly)) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        const QByteArray data = in.readAll();
        const QString suffix = QFileInfo(path).suffix().toLower();
        QByteArray type;
        // The charset in the reply's content type is what makes Shift-JIS files display correctly.
        if (suffix == QLatin1String("htm") || suffix == QLatin1String("html"))
            type = "text/html; charset=Shift_JIS";
        else if (suffix == QLatin1String("txt"))
            type = "text/plain; charset=Shift_JIS";
        else
            type = QMimeDatabase().mimeTypeForFileNameAndData(path, data).name().toLatin1();
        // The buffer is parented to the job, so it is freed together with it.
        auto* buffer = new QBuffer(job);
        buffer->setData(data);
        buffer->open(QIODevice::ReadOnly);
        job->reply(type, buffer);
    }
};

}  // namespace

void CHtmlViewCtl::PrepareApplication()
{
    // Later calls do nothing; Qt expects custom schemes to be registered before the web engine
    // starts.
    static bool done = false;
    if (done)
        return;
    done = true;
    QWebEngineUrlScheme scheme(kScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    scheme.setFlags(QWebEngineUrlScheme::LocalScheme | QWebEngineUrlScheme::LocalAccessAllowed);
    QWebEngineUrlScheme::registerScheme(scheme);
    // Qt WebEngine needs this attribute set before the application object is created.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

void CHtmlViewCtl::AllowFolder(const std::filesystem::path& folder)
{
    std::error_code ec;
    auto real = std::filesystem::weakly_canonical(folder, ec);
    // Failed or empty canonical paths are ignored, and duplicates are added only once.
    if (ec || real.empty())
        return;
    std::lock_guard lock(g_foldersLock);
    if (std::find(g_folders.begin(), g_folders.end(), real) == g_folders.end())
        g_folders.push_back(real);
}

CHtmlViewCtl::CHtmlViewCtl(QWidget* parent) : QWebEngineView(parent)
{
    QWebEngineProfile* profile = page()->profile();
    // Views sharing a profile share one handler, so only the first view installs it.
    if (!profile->urlSchemeHandler(kScheme))
        profile->installUrlSchemeHandler(kScheme, new LocalFileHandler(profile));
    QWebEngineSettings* s = page()->settings();
    // Scripts, plugins and file: access from pages are all turned off; text without a declared
    // charset defaults to Shift_JIS.
    s->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    s->setDefaultTextEncoding(QStringLiteral("Shift_JIS"));
}

QUrl CHtmlViewCtl::LocalUrl(const std::filesystem::path& file)
{
    QUrl url;
    url.setScheme(QString::fromLatin1(kScheme));
    // Relative paths resolve against the current directory: "dir/./a.htm" in /w becomes
    // /w/dir/a.htm.
    url.setPath(QString::fromStdString(std::filesystem::absolute(file).lexically_normal().string()));
    return url;
}

void CHtmlViewCtl::Navigate(const std::string& target)
{
    const QString text = QString::fromStdString(target);
    const QUrl url(text);
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
        scheme == QLatin1String("file") || scheme == QLatin1String("about") ||
        scheme == QLatin1String(kScheme)) {
        // file: URLs are routed through the custom scheme, so they go through the folder check and
        // get the Shift_JIS charset.
        if (scheme == QLatin1String("file"))
            NavigatePath(std::filesystem::path(url.toLocalFile().toStdString()));
        else
            load(url);
        return;
    }
    // Anything without one of these schemes is taken as a file path, for example "kestropb.htm".
    NavigatePath(std::filesystem::path(target));
}

void CHtmlViewCtl::NavigatePath(const std::filesystem::path& file)
{
    load(LocalUrl(file));
}

void CHtmlViewCtl::GoBack()
{
    back();
}

void CHtmlViewCtl::GoForward()
{
    forward();
}
