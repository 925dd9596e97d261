#pragma once
// The HTML view of the main window and of the HTML preview: a browser view that runs no
// JavaScript and shows local .txt and .htm files as Shift-JIS, whatever a <meta> in them says.
// What an article's page may reach is narrowed: see SetPartFolder.
#include <QWebEngineView>
#include <filesystem>
#include <string>

class CHtmlViewCtl : public QWebEngineView {
    Q_OBJECT
public:
    // Called once before the application object is made: registers the scheme that serves local
    // part files with their encoding.
    static void PrepareApplication();

    // Local files are served only from these folders (and their subfolders).
    static void AllowFolder(const std::filesystem::path& folder);
    // The folder the article parts are shown from (served as AllowFolder does). A page shown
    // from it loads only files of that folder and navigates nowhere by itself; a link the user
    // clicks in it opens in the desktop's browser.
    static void SetPartFolder(const std::filesystem::path& folder);

    explicit CHtmlViewCtl(QWidget* parent = nullptr);

    // A web address ("http://...", "https://...", "file:...") or a local file path.
    void Navigate(const std::string& target);
    void NavigatePath(const std::filesystem::path& file);
    void GoBack();
    void GoForward();

    // A text file as the page that shows it: the text as it is, in blocks of lines of which only
    // those in view are laid out; charset is the text's ("Shift_JIS" or "UTF-8").
    static QByteArray TextAsPage(const QByteArray& text, const QByteArray& charset = "Shift_JIS");
    // The charset in which a part file (Shift-JIS) goes to the browser: "Shift_JIS", or "UTF-8"
    // for a text that may hold characters outside code page 932 (extension units), which the
    // browser cannot read in Shift-JIS: the text is then converted to UTF-8 in place.
    static QByteArray PageCharset(QByteArray& text);

    // The address under which a local file is shown.
    static QUrl LocalUrl(const std::filesystem::path& file);
};
