/*
 * The viewer's main window builds the menus, the shortcut-only actions and the status bar, and
 * takes drops of local files. Open and a drop first replace the message window with a new one for
 * the file, then hand the path to the shared document and refresh the title when that succeeds.
 * Save As needs a loaded message window, asks for a path and a confirmation, and writes the
 * window's text through QSaveFile. The outer geometry is applied once, at the first show.
 */
#include "talux/MainFrame.h"

#include "talux/AboutDlg.h"
#include "talux/MessageWnd.h"
#include "talux/OuterGeometry.h"
#include "talux/TaluxDoc.h"
#include "talux/TaluxView.h"
#include "platform/qt/FileDialogs.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QSaveFile>
#include <QStatusBar>
#include <QUrl>

namespace {

// Applied as widget geometry in the constructor and again, at the first show, through
// SetOuterGeometry.
const QRect kFrameRect(0, 0, 300, 200);  // outer rectangle, frame included

QString Text(const char* utf8) { return QString::fromUtf8(utf8); }

// Only URLs naming local files are kept, in drop order; null mime data or only remote URLs give an
// empty list, which refuses the drag.
QStringList LocalFiles(const QMimeData* pData) {
    QStringList files;
    if (!pData) return files;
    for (const QUrl& url : pData->urls())
        if (url.isLocalFile()) files << url.toLocalFile();
    return files;
}

// A modal box with no icon, titled TALUX, used for the Save As results.
void ShowMessage(QWidget* pParent, const QString& strText) {
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("TALUX"), strText, QMessageBox::Ok,
                    pParent);
    box.exec();
}

}  // namespace

// The view is made before the menus because the print action connects to it.
CMainFrame::CMainFrame(CTaluxDoc& doc, QWidget* pParent) : QMainWindow(pParent), m_doc(doc) {
    setObjectName(QStringLiteral("MainFrame"));
    m_pView = new CTaluxView(this);
    setCentralWidget(m_pView);
    CreateMenus();
    CreateStatusBar();
    setAcceptDrops(true);
    setGeometry(kFrameRect);
    OnUpdateFrameTitle();
}

void CMainFrame::showEvent(QShowEvent* pEvent) {
    QMainWindow::showEvent(pEvent);
    // m_bPlaced limits this to the first show, so a later show keeps where the user moved or sized
    // the window.
    if (!m_bPlaced) {
        m_bPlaced = true;
        talux::SetOuterGeometry(this, kFrameRect);
    }
}

// Defined here, where CMessageWnd is a complete type, so the unique_ptr can delete it.
CMainFrame::~CMainFrame() = default;

void CMainFrame::CreateMenus() {
    // The keys work in the message window too: it is a window of its own above the frame.
    auto addAction = [this](QWidget* pTo, const QString& strText, int nId,
                            const QList<QKeySequence>& keys) {
        auto* pAction = new QAction(strText, this);
        pAction->setObjectName(QStringLiteral("ctl%1").arg(nId));
        pAction->setShortcuts(keys);
        pAction->setShortcutContext(Qt::ApplicationShortcut);
        pTo->addAction(pAction);
        return pAction;
    };

    QMenu* pFile = menuBar()->addMenu(Text("ﾌｧｲﾙ(&F)"));
    QAction* pOpen =
        addAction(pFile, Text("開く(&O)..."), 57601, {QKeySequence(Qt::CTRL | Qt::Key_O)});
    connect(pOpen, &QAction::triggered, this, &CMainFrame::OnFileOpen);
    // Save As writes the shown message's decoded text.
    QAction* pSaveAs = addAction(pFile, Text("名前を付けて保存(&A)..."), 57604,
                                 {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)});
    connect(pSaveAs, &QAction::triggered, this, &CMainFrame::OnFileSaveAs);
    pFile->addSeparator();
    QAction* pExit = addAction(pFile, Text("ｱﾌﾟﾘｹｰｼｮﾝの終了(&X)"), 57665, {});
    connect(pExit, &QAction::triggered, this, &QWidget::close);

    QMenu* pHelp = menuBar()->addMenu(Text("ﾍﾙﾌﾟ(&H)"));
    QAction* pAbout = addAction(pHelp, Text("TALUX のﾊﾞｰｼﾞｮﾝ情報(&A)..."), 57664, {});
    connect(pAbout, &QAction::triggered, this, &CMainFrame::OnAppAbout);

    // Accelerator table 128: keys without a menu entry.
    QAction* pNew = addAction(this, QString(), 57600, {QKeySequence(Qt::CTRL | Qt::Key_N)});
    connect(pNew, &QAction::triggered, this, &CMainFrame::OnFileNew);
    QAction* pSave = addAction(this, QString(), 57603, {QKeySequence(Qt::CTRL | Qt::Key_S)});
    connect(pSave, &QAction::triggered, this, &CMainFrame::OnFileSave);
    QAction* pPrint = addAction(this, QString(), 57607, {QKeySequence(Qt::CTRL | Qt::Key_P)});
    connect(pPrint, &QAction::triggered, m_pView, &CTaluxView::OnFilePrint);
    // Edit and pane keys have no handler: they are taken and do nothing.
    const struct {
        int nId;
        QList<QKeySequence> keys;
    } idle[] = {
        {57643, {QKeySequence(Qt::CTRL | Qt::Key_Z), QKeySequence(Qt::ALT | Qt::Key_Backspace)}},
        {57635, {QKeySequence(Qt::CTRL | Qt::Key_X), QKeySequence(Qt::SHIFT | Qt::Key_Delete)}},
        {57634, {QKeySequence(Qt::CTRL | Qt::Key_C), QKeySequence(Qt::CTRL | Qt::Key_Insert)}},
        {57637, {QKeySequence(Qt::CTRL | Qt::Key_V), QKeySequence(Qt::SHIFT | Qt::Key_Insert)}},
        {57680, {QKeySequence(Qt::Key_F6)}},
        {57681, {QKeySequence(Qt::SHIFT | Qt::Key_F6)}},
    };
    for (const auto& entry : idle)
        addAction(this, QString(), entry.nId, entry.keys)->setEnabled(false);
}

void CMainFrame::CreateStatusBar() {
    QStatusBar* pBar = statusBar();
    pBar->setObjectName(QStringLiteral("ctl59393"));  // 0xE801
    auto* pMessage = new QLabel(Text("ﾚﾃﾞｨ"), pBar);
    pMessage->setObjectName(QStringLiteral("ctl0"));
    // Stretch 1 gives the message label the width the indicator panes leave.
    pBar->addWidget(pMessage, 1);
    // Kana, caps lock, num lock and scroll lock: the desktop does not tell a window the lock
    // states, so the panes keep their place and stay blank, as the indicators do when off.
    const struct {
        int nId;
        const char* pszText;
    } indicators[] = {
        {59392 + 12, "ｶﾅ"}, {59392 + 13, "CAP"}, {59392 + 14, "NUM"}, {59392 + 15, "SCRL"}};
    for (const auto& indicator : indicators) {
        auto* pPane = new QLabel(pBar);
        pPane->setObjectName(QStringLiteral("ctl%1").arg(indicator.nId));
        // Each pane stays blank but is as wide as its label text plus 6 pixels, so the layout
        // matches a lit indicator.
        pPane->setMinimumWidth(pPane->fontMetrics().horizontalAdvance(Text(indicator.pszText)) + 6);
        pPane->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        pBar->addPermanentWidget(pPane);
    }
}

void CMainFrame::OnUpdateFrameTitle() {
    setWindowTitle(m_doc.GetTitle() + QStringLiteral(" - TALUX"));
}

void CMainFrame::ShowMessageFile(const QString& strPath) {
    // The old window is destroyed before the new one is made, so two never exist at once.
    m_pMessageWnd.reset();
    m_pMessageWnd = std::make_unique<CMessageWnd>(strPath, this);
    m_pMessageWnd->show();
}

// Returns the one existing file chosen, also kept in m_strOpenFile, or an empty string when
// cancelled.
QString CMainFrame::ChooseOpenFile() {
    QFileDialog dialog(this, QStringLiteral("Open File"));
    dialog.setObjectName(QStringLiteral("OpenFile"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(QStringLiteral("ALL Files (*)"));
    const QStringList chosen = platform::qt::ChooseFiles(dialog);
    if (chosen.isEmpty()) return QString();
    m_strOpenFile = chosen.constFirst();
    return m_strOpenFile;
}

QString CMainFrame::ChooseSaveFile() {
    QFileDialog dialog(this, QStringLiteral("Save File"));
    dialog.setObjectName(QStringLiteral("SaveFile"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QStringLiteral("ALL Files (*)"));
    // A name typed without a suffix gets ".mdb" appended by the dialog.
    dialog.setDefaultSuffix(QStringLiteral("mdb"));
    // The confirmation comes next in every case; the dialog asks nothing of its own.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    const QStringList chosen = platform::qt::ChooseFiles(dialog);
    if (chosen.isEmpty()) return QString();
    m_strSaveFile = chosen.constFirst();
    return m_strSaveFile;
}

void CMainFrame::OnFileOpen() {
    const QString strPath = ChooseOpenFile();
    if (strPath.isEmpty()) return;
    // The message window is shown even when the document then fails to open; only the title
    // depends on OnOpenDocument.
    ShowMessageFile(strPath);
    // The frame's title names the file shown, as after a drop.
    if (m_doc.OnOpenDocument(strPath)) OnUpdateFrameTitle();
}

void CMainFrame::OnFileSaveAs() {
    // Until a message window has loaded its file the command does nothing, without a message.
    if (!m_pMessageWnd || !m_pMessageWnd->IsLoaded()) return;
    const QString strPath = ChooseSaveFile();
    if (strPath.isEmpty()) return;
    QMessageBox ask(QMessageBox::NoIcon, Text("ファイル保存"),
                    Text("%1 に保存してもよろしいですか？").arg(strPath),
                    QMessageBox::Ok | QMessageBox::Cancel, this);
    // Cancel, or closing the box, ends here without writing.
    if (ask.exec() != QMessageBox::Ok) return;
    if (SaveText(strPath, m_pMessageWnd->GetText()))
        ShowMessage(this, Text("ファイルを保存しました"));
    else
        ShowMessage(this, Text("ファイルの保存に失敗しました"));
}

bool CMainFrame::SaveText(const QString& strPath, const std::string& text) {
    QSaveFile file(strPath);
    // A file in a folder where no new file can be made is written in place.
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (file.write(text.data(), static_cast<qint64>(text.size())) !=
        static_cast<qint64>(text.size())) {
        // Returning after cancelWriting skips commit, so a short write does not replace the target
        // through the temporary file.
        file.cancelWriting();
        return false;
    }
    // commit puts the written file in place of the target; its failure counts as a failed save.
    return file.commit();
}

void CMainFrame::OnFileNew() {
    // The document resets first, so the title shows the new document's name.
    m_doc.OnNewDocument();
    OnUpdateFrameTitle();
}

void CMainFrame::OnFileSave() { m_doc.OnSaveDocument(); }

void CMainFrame::OnAppAbout() {
    CAboutDlg dlg(this);
    dlg.exec();
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* pEvent) {
    // Only a drag carrying at least one local file is accepted, and only then can a drop arrive.
    if (!LocalFiles(pEvent->mimeData()).isEmpty()) pEvent->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* pEvent) {
    const QStringList files = LocalFiles(pEvent->mimeData());
    if (files.isEmpty()) return;
    pEvent->acceptProposedAction();
    // Only the first file gets a message window.
    ShowMessageFile(files.constFirst());
    // Then as the framework does with a drop: activate the frame and open every file as the
    // document, so the title names the last one.
    activateWindow();
    // A failed open leaves the title from the last one that succeeded.
    for (const QString& strFile : files)
        if (m_doc.OnOpenDocument(strFile)) OnUpdateFrameTitle();
}
