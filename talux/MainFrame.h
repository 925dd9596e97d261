#pragma once
// The viewer's main frame: a small launcher with the menu, the status bar and the drop target.
// Each file opened or dropped is shown in a new message window that replaces the previous one.
#include <QMainWindow>
#include <QString>

#include <memory>
#include <string>

class CMessageWnd;
class CTaluxDoc;
class CTaluxView;
class QLabel;

class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    explicit CMainFrame(CTaluxDoc& doc, QWidget* pParent = nullptr);
    ~CMainFrame() override;

    // Replaces the current message window with a new one showing the file.
    void ShowMessageFile(const QString& strPath);
    // The current message window, null before the first file is shown. It stays after the
    // user closes its window, with its text, until the next file is shown.
    CMessageWnd* GetMessageWnd() const { return m_pMessageWnd.get(); }
    // Shows the document's title in the frame's title ("name - TALUX").
    void OnUpdateFrameTitle();

    // Writes the text to the file, replacing it only once the whole text is written.
    static bool SaveText(const QString& strPath, const std::string& text);

public slots:
    void OnFileOpen();
    void OnFileSaveAs();
    void OnFileNew();
    void OnFileSave();
    void OnAppAbout();

protected:
    void dragEnterEvent(QDragEnterEvent* pEvent) override;
    void dropEvent(QDropEvent* pEvent) override;
    void showEvent(QShowEvent* pEvent) override;

private:
    QString ChooseOpenFile();
    QString ChooseSaveFile();
    void CreateMenus();
    void CreateStatusBar();

    CTaluxDoc& m_doc;
    CTaluxView* m_pView = nullptr;
    std::unique_ptr<CMessageWnd> m_pMessageWnd;
    QString m_strOpenFile;  // last path chosen in the Open dialog
    QString m_strSaveFile;  // last path chosen in the Save dialog
    bool m_bPlaced = false;
};
