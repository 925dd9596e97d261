#include "talux/TaluxApp.h"

#include "talux/MainFrame.h"
#include "talux/TaluxDoc.h"
#include "talux/ViewerSettings.h"

#include "platform/qt/InfoOptions.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QMessageBox>
#include <QSettings>

namespace {
const char* const kRegistryKey = talux::kSettingsOrganisation;
const char* const kAppTitle = talux::kSettingsApplication;
}  // namespace

CTaluxApp::CTaluxApp() = default;
CTaluxApp::~CTaluxApp() = default;

CTaluxApp::CommandLine CTaluxApp::ParseCommandLine(const QStringList& args) {
    CommandLine cmd;
    for (const QString& arg : args) {
        // Switches start with "-" or "/"; on this system "/" also starts every absolute path,
        // so a "/" argument counts as a switch only when it names a known one.
        const bool bDash = arg.startsWith(QLatin1Char('-'));
        const QString name = arg.mid(1);
        const bool bKnown = name.compare(QLatin1String("Embedding"), Qt::CaseInsensitive) == 0 ||
                            name.compare(QLatin1String("Automation"), Qt::CaseInsensitive) == 0;
        if ((bDash || arg.startsWith(QLatin1Char('/'))) && bKnown) {
            cmd.bEmbedded = true;
        } else if (bDash && name.compare(QLatin1String("show"), Qt::CaseInsensitive) == 0) {
            cmd.bShow = true;
        } else if (bDash) {
            continue;  // another switch: nothing this program does with it
        } else if (cmd.strFileName.isEmpty()) {
            cmd.strFileName = arg;
        }
    }
    return cmd;
}

std::optional<QString> CTaluxApp::CommandLineAnswer(const QStringList& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("TALUX, a viewer for Japanese mail and news message files."));
    parser.addPositionalArgument(QStringLiteral("file"), QStringLiteral("A message file to open."),
                                 QStringLiteral("[file]"));
    return platform::qt::AnswerInfoOptions(parser, args, QStringLiteral("talux"),
                                           QString::fromLatin1(kTaluxVersion));
}

void CTaluxApp::LoadStdProfileSettings() {
    QSettings settings(QString::fromUtf8(kRegistryKey), QString::fromUtf8(kAppTitle));
    m_nPreviewPages = settings.value(QStringLiteral("Settings/PreviewPages"), 0).toInt();
}

bool CTaluxApp::InitInstance(const QStringList& args) {
    QApplication::setApplicationName(QString::fromUtf8(kAppTitle));
    QApplication::setApplicationVersion(QString::fromLatin1(kTaluxVersion));
    // The desktop entry (org.kestro.Talux.desktop) gives the desktop the window's icon and name.
    QApplication::setDesktopFileName(QStringLiteral("org.kestro.Talux"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/talux/talux-256.png")));
    LoadStdProfileSettings();

    const CommandLine cmd = ParseCommandLine(args);
    if (cmd.bEmbedded) {
        // Nothing on this system can reach an automation object: accept the start, show no
        // window, and end.
        m_nExitCode = 0;
        return false;
    }

    m_pDoc = std::make_unique<CTaluxDoc>();
    m_pDoc->OnNewDocument();
    m_pMainFrame = std::make_unique<CMainFrame>(*m_pDoc);
    if (!cmd.strFileName.isEmpty()) {
        // Shown as a drop shows it: its message window, and the document the frame's title
        // names ("-show", the desktop entry's start, asks for the same).
        if (!m_pDoc->OnOpenDocument(cmd.strFileName)) {
            QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(kAppTitle),
                            QString::fromUtf8("ファイルの読み込みに失敗しました"), QMessageBox::Ok);
            box.exec();
            m_pMainFrame.reset();
            m_nExitCode = 1;
            return false;
        }
        m_pMainFrame->OnUpdateFrameTitle();
    }
    m_pMainFrame->show();
    if (!cmd.strFileName.isEmpty()) m_pMainFrame->ShowMessageFile(cmd.strFileName);
    return true;
}
