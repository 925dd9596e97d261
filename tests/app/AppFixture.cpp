/*
 * Test helpers that drive the main window from inside Qt's event loop. WaitFor pumps events until
 * a condition holds, and timers answer modal dialogs from inside their own loops. The web view's
 * text and current document are read through asynchronous callbacks. AppTest::SetUp makes a
 * temporary folder and moves the working directory into its "work" subfolder, which holds
 * kestro.ini and the group files. Start then creates the window, and TearDown destroys it before
 * restoring the old directory and removing the folder. GroupWindowTest adds a selected group, its
 * file paths and lookup of header tree entries by label.
 */
#include "AppFixture.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>

#include "kestro/store/CDbTable.h"
#include "kestro/widgets/CHtmlViewCtl.h"
#include "kestro/widgets/TreeItems.h"
#include "platform/Profile.h"

// The condition is tested before the clock, so one that already holds returns true without
// pumping. Each round processes events for at most 20 ms.
bool WaitFor(const std::function<bool()>& cond, int limitMs) {
    QElapsedTimer timer;
    timer.start();
    while (!cond()) {
        if (timer.elapsed() > limitMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

void CloseModals() {
    QWidget* last = nullptr;
    while (QWidget* modal = QApplication::activeModalWidget()) {
        // A modal that stays the active one after reject or close would otherwise loop here
        // forever.
        if (modal == last) break;  // it refused to close
        last = modal;
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
    }
}

QString PlainText(CHtmlViewCtl* view) {
    QString text;
    bool done = false;
    // toPlainText answers through a callback, so the result is waited for. If no answer comes
    // within 10 s, the text returned is empty.
    view->page()->toPlainText([&](const QString& t) {
        text = t;
        done = true;
    });
    WaitFor([&] { return done; }, 10000);
    return text;
}

// The address of the document the page holds now (an error page has one of its own). The view's
// url() names a navigation as soon as it starts, before the page begins loading: only the
// document's own address tells that the new one has replaced the old.
QUrl DocumentUrl(CHtmlViewCtl* view) {
    // The answer lives in a shared_ptr that the callback owns a copy of, so a late callback still
    // writes to live storage.
    auto href = std::make_shared<std::optional<QString>>();
    view->page()->runJavaScript(QStringLiteral("location.href"), QWebEngineScript::ApplicationWorld,
                                [href](const QVariant& v) { *href = v.toString(); });
    WaitFor([&] { return href->has_value(); }, 10000);
    // An empty QUrl when the page gave no answer within 10 s.
    return href->has_value() ? QUrl(**href) : QUrl();
}

bool Shows(CHtmlViewCtl* view, const QUrl& url) {
    return WaitFor(
        [&] {
            // url() changes as soon as a navigation starts, so this first waits for it to match
            // and for loading to stop before asking the page itself.
            if (view->url() != url || view->page()->isLoading()) return false;
            const QUrl document = DocumentUrl(view);
            // A load that ended in an error page also ends the wait with true.
            return document == url || document.scheme() == QStringLiteral("chrome-error");
        },
        20000);
}

bool Shows(CHtmlViewCtl* view, const std::filesystem::path& file) {
    // Converts the file path to the same URL form the view uses for local files.
    return Shows(view, CHtmlViewCtl::LocalUrl(file));
}

MessageBoxWatch::MessageBoxWatch() {
    // A 10 ms timer fires even inside a message box's own event loop. Each box found there has its
    // text kept and OK pressed, until the watch and its timer member are destroyed.
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        texts.push_back(box->text());
        box->button(QMessageBox::Ok)->click();
    });
    m_timer.start(10);
}

void AnswerMessageBox(QString* text) {
    // One-shot: only the next QMessageBox is answered. The text is stored only when a pointer is
    // given, and a title other than "kestro" fails the test.
    WhenModal<QMessageBox>([text](QMessageBox* box) {
        if (text) *text = box->text();
        EXPECT_EQ(box->windowTitle(), QStringLiteral("kestro"));
        box->button(QMessageBox::Ok)->click();
    });
}

void AppTest::SetUp() {
    m_oldCwd = std::filesystem::current_path();
    // mkdtemp replaces the XXXXXX in place, so the pattern afterwards names the folder it created.
    std::string pattern = (std::filesystem::temp_directory_path() / "kestro-app-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_base = pattern;
    m_work = m_base / "work";
    std::filesystem::create_directory(m_work);
    // Relative paths the program opens now resolve inside the temporary folder.
    std::filesystem::current_path(m_work);
}

void AppTest::TearDown() {
    // The window is destroyed and its deferred events processed before its working folder is left
    // and removed.
    m_dlg.reset();
    QCoreApplication::processEvents();
    std::filesystem::current_path(m_oldCwd);
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing out of TearDown.
    std::filesystem::remove_all(m_base, ec);
}

CKestroDlg& AppTest::Start() {
    // Each Start replaces any earlier window. processEvents lets the work queued by show() run
    // before the test acts.
    m_dlg = std::make_unique<CKestroDlg>();
    m_dlg->show();
    QCoreApplication::processEvents();
    return *m_dlg;
}

void AppTest::WriteIni(const std::string& text) {
    // Binary mode stops any text-mode conversion, so "a\nb" is written exactly as "a\r\nb".
    std::ofstream out(m_work / "kestro.ini", std::ios::binary);
    for (char c : text) {
        if (c == '\n') out << '\r';
        out << c;
    }
}

std::string AppTest::Ini(const std::string& section, const std::string& key) const {
    return platform::GetPrivateProfileString(section, key, "<none>", 1024, m_work / "kestro.ini");
}

std::vector<std::string> AppTest::FilesIn(const std::filesystem::path& folder) const {
    std::vector<std::string> names;
    std::error_code ec;
    // With the error_code form, a missing folder gives an empty list instead of throwing. Sorting
    // makes the result independent of directory order.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

QPushButton* AppTest::Button(int id) const {
    // Controls are named "ctl" plus their id, e.g. 1006 gives "ctl1006". A missing one records a
    // failure and returns null.
    auto* b = m_dlg->findChild<QPushButton*>(QStringLiteral("ctl%1").arg(id));
    EXPECT_NE(b, nullptr) << id;
    return b;
}

QTreeWidget* AppTest::Tree(int id) const {
    auto* t = m_dlg->findChild<QTreeWidget*>(QStringLiteral("ctl%1").arg(id));
    EXPECT_NE(t, nullptr) << id;
    return t;
}

QTreeView* AppTest::HeaderView() const {
    auto* t = m_dlg->findChild<QTreeView*>(QStringLiteral("ctl1007"));
    EXPECT_NE(t, nullptr);
    return t;
}

int AppTest::TopCount() const { return HeaderView()->model()->rowCount(); }

QTreeWidgetItem* AppTest::Item(QTreeWidget* tree, const std::vector<std::string>& path) const {
    QTreeWidgetItem* item = nullptr;
    for (const auto& text : path) {
        item = kestro::FindChildItem(tree, text, item);
        if (!item) return nullptr;
    }
    return item;
}

void AppTest::Select(QTreeWidgetItem* item) {
    // A null item fails the test and returns before it is dereferenced.
    ASSERT_NE(item, nullptr);
    item->treeWidget()->setCurrentItem(item);
    QCoreApplication::processEvents();
}

HeaderRecord AppTest::HeaderRow(const std::string& num, const std::string& id,
                                const std::string& sub) {
    HeaderRecord r;
    r.Num = num;
    r.MESID = id;
    r.SUB = sub;
    return r;
}

void AppTest::AddHeaderRows(const std::filesystem::path& mdb,
                            const std::vector<HeaderRecord>& rows) {
    std::filesystem::create_directories(mdb.parent_path());
    // The parent folder is created first, then the table is created in the database file and
    // opened.
    ASSERT_TRUE(store::CreateHeaderTable(mdb));
    CDbTable table;
    ASSERT_TRUE(table.Open(store::kHeaderTable, mdb));
    for (const auto& r : rows) {
        ASSERT_TRUE(table.AddNew());
        // Each column name is paired with its record member. Fields HeaderRow leaves unset are
        // written as empty strings.
        const std::pair<const char*, const std::string*> fields[] = {
            {"Num", &r.Num},   {"MESID", &r.MESID}, {"FROM", &r.FROM},
            {"SUB", &r.SUB},   {"DATE", &r.DATE},   {"REF", &r.REF},
            {"READ", &r.READ}, {"MEDIA", &r.MEDIA}, {"HIDE", &r.HIDE}};
        for (const auto& [name, value] : fields) table.SetField(name, value->c_str());
        ASSERT_TRUE(table.Update());
    }
    table.Close();
}

void GroupWindowTest::Open(const std::string& host, const std::string& group) {
    WriteIni("[NNTPREG10]\nSelected=1\n[Selection]\n0=" + host + "," + group + "\n");
    m_files = store::GroupFiles(m_work, host, group);
    m_folder = m_files.Folder();
    m_mdb = m_files.HeaderMdb();
}

long long GroupWindowTest::Header(const std::string& label) const {
    const CHeaderPane& headers = m_dlg->Headers();
    // NextOf(0) gives the first handle and 0 ends the walk. rfind(label, 0) == 0 is a prefix test,
    // so "1 " matches "1 A" but not "10 B".
    for (long long h = headers.NextOf(0); h; h = headers.NextOf(h))
        if (headers.Label(h).rfind(label, 0) == 0) return h;
    return 0;
}

void GroupWindowTest::SelectHeader(long long handle) {
    ASSERT_NE(handle, 0);
    // A handle the pane cannot select fails the test.
    ASSERT_TRUE(m_dlg->Headers().SelectHandle(handle));
    QCoreApplication::processEvents();
}

std::vector<std::string> GroupWindowTest::HeaderLabels() const {
    std::vector<std::string> labels;
    const CHeaderPane& headers = m_dlg->Headers();
    for (long long h = headers.NextOf(0); h; h = headers.NextOf(h)) labels.push_back(headers.Label(h));
    return labels;
}
