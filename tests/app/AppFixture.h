#pragma once
// Drives the main window the way a person does: controls found by their objectName, modal
// dialogs and message boxes answered from inside their own event loop.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kestro/app/CKestroDlg.h"
#include "kestro/store/GroupFiles.h"
#include "kestro/store/HeaderDb.h"

// Pumps events until cond holds; false after limitMs.
bool WaitFor(const std::function<bool()>& cond, int limitMs = 20000);

// Closes every modal widget still open, the topmost first (a QDialog is rejected), so that a
// test that gave up on one fails instead of waiting in its event loop.
void CloseModals();

// Runs fn(dialog) once a modal T is the active modal widget and ready(dialog) holds (from inside
// its event loop). ready keeps fn from running inside one of the dialog's own handlers. Giving
// up after limitMs fails the test and closes whatever modal widget is open.
template <class T>
void WhenModal(std::function<void(T*)> fn, std::function<bool(T*)> ready = {},
               int limitMs = 30000) {
    auto* timer = new QTimer;
    auto started = std::make_shared<int>(0);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, fn, ready, started, limitMs] {
        *started += 10;
        auto* dlg = qobject_cast<T*>(QApplication::activeModalWidget());
        if (dlg && (!ready || ready(dlg))) {
            timer->stop();
            timer->deleteLater();
            fn(dlg);
        } else if (*started > limitMs) {
            timer->stop();
            timer->deleteLater();
            ADD_FAILURE() << "no modal dialog came up";
            CloseModals();
        }
    });
    timer->start();
}

class CHtmlViewCtl;

// The text of the page the view shows (its plain-text form).
QString PlainText(CHtmlViewCtl* view);
// Waits for the view to show url (or the local file) and finish loading.
bool Shows(CHtmlViewCtl* view, const QUrl& url);
bool Shows(CHtmlViewCtl* view, const std::filesystem::path& file);

// Answers the next message box with OK and stores its text.
void AnswerMessageBox(QString* text);

// Answers every message box that comes up with OK and keeps their texts, until destroyed.
class MessageBoxWatch {
public:
    MessageBoxWatch();
    QStringList texts;

private:
    QTimer m_timer;
};

class AppTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    CKestroDlg& Start();
    void WriteIni(const std::string& text);  // kestro.ini, CR LF lines
    std::string Ini(const std::string& section, const std::string& key) const;
    std::vector<std::string> FilesIn(const std::filesystem::path& folder) const;

    QPushButton* Button(int id) const;
    QTreeWidget* Tree(int id) const;
    // The header tree (control 1007) and the number of its top-level rows.
    QTreeView* HeaderView() const;
    int TopCount() const;
    QTreeWidgetItem* Item(QTreeWidget* tree, const std::vector<std::string>& path) const;
    void Select(QTreeWidgetItem* item);

    // A header row of number, message id and subject, the other fields empty.
    static HeaderRecord HeaderRow(const std::string& num, const std::string& id,
                                  const std::string& sub);
    // Appends rows to the "Header" table as they are (duplicate ids included).
    static void AddHeaderRows(const std::filesystem::path& mdb,
                              const std::vector<HeaderRecord>& rows);

    std::filesystem::path m_base;  // holds only the working folder
    std::filesystem::path m_work;
    std::filesystem::path m_oldCwd;
    std::unique_ptr<CKestroDlg> m_dlg;
};

// The main window with one chosen group of one server: its files, and its items in the trees.
class GroupWindowTest : public AppTest {
protected:
    // kestro.ini with the group chosen; the group's files in the working folder.
    void Open(const std::string& host, const std::string& group);
    // Selects the item at path in the group tree (makes the group current).
    void Choose(const std::vector<std::string>& path) { Select(Item(Tree(1000), path)); }
    // The handle of the first header tree entry (tree order) whose label begins with label; 0
    // when none.
    long long Header(const std::string& label) const;
    // Makes the header tree entry of handle the current one (which opens it).
    void SelectHeader(long long handle);
    // The labels of every header tree entry, top to bottom.
    std::vector<std::string> HeaderLabels() const;

    store::GroupFiles m_files;
    std::filesystem::path m_folder, m_mdb;
};
