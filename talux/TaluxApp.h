#pragma once
// The viewer's application object: its start-up, the document and the main frame.
#include <QStringList>

#include <memory>
#include <optional>

#include "textcodec/Utf8.h"

class CMainFrame;
class CTaluxDoc;

// The program's version, as its About box gives it ("Ver 1.0").
inline constexpr const char* kTaluxVersion = "1.0";

class CTaluxApp {
public:
    CTaluxApp();
    ~CTaluxApp();

    // The start-up sequence over the program's arguments (without the program name). False
    // when the program should end at once; then GetExitCode() tells with which status.
    bool InitInstance(const QStringList& args);
    int GetExitCode() const { return m_nExitCode; }

    CMainFrame* GetMainFrame() const { return m_pMainFrame.get(); }
    CTaluxDoc* GetDocument() const { return m_pDoc.get(); }
    // Print preview pages from the standard settings ("Settings", "PreviewPages").
    int GetPreviewPages() const { return m_nPreviewPages; }

    // What the command line asks for.
    struct CommandLine {
        bool bEmbedded = false;  // an embedded or automation start
        QString strFileName;     // a file to show, as a dropped file is shown
        bool bShow = false;      // "-show" (the desktop entry's start): the same
    };
    static CommandLine ParseCommandLine(const QStringList& args);
    // The text "--help" or "--version" asks for, or nothing when the program is to start (then
    // the arguments go to InitInstance). `args` as main() got them, the program's name first.
    static std::optional<QString> CommandLineAnswer(const QStringList& args);

private:
    void LoadStdProfileSettings();

    std::unique_ptr<CTaluxDoc> m_pDoc;
    std::unique_ptr<CMainFrame> m_pMainFrame;
    int m_nExitCode = 0;
    int m_nPreviewPages = 0;
};
