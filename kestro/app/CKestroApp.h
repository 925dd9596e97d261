#pragma once
#include <QApplication>

// The newsreader's application object: runs the main window modally; the program ends when it
// closes.
class CKestroApp : public QApplication {
    Q_OBJECT
public:
    CKestroApp(int& argc, char** argv);
    // Runs the main window; returns false so that no message loop of its own follows.
    bool InitInstance();
    // The main window, run until it closes; then this process's part folder is removed.
    static void RunMainWindow();
};
