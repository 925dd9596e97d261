#pragma once
// The popup window that shows one message file. It reads and decodes the file at its first
// paint and then draws the text, word-wrapped, from a top offset that the mouse wheel moves a
// page at a time; a right click returns to the first line.
#include <QString>
#include <QWidget>

#include <cstddef>
#include <filesystem>
#include <string>

class CMessageWnd : public QWidget {
    Q_OBJECT
public:
    // strPath is the window's title and the file it shows. pOwner keeps the window above it.
    explicit CMessageWnd(const QString& strPath, QWidget* pOwner = nullptr);

    // The full path of the file, as the window's title shows it.
    const QString& GetPath() const { return m_strPath; }
    bool IsLoaded() const { return m_bLoaded; }
    // The decoded Shift-JIS text, CR LF after every line; empty until loaded.
    const std::string& GetText() const { return m_strText; }
    std::size_t GetTopOffset() const { return m_nTopOffset; }

    // The wheel's step, shared by every message window: outer height / line height.
    static int LinesPerPage() { return s_nLinesPerPage; }

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    void showEvent(QShowEvent* pEvent) override;
    void moveEvent(QMoveEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;
    void wheelEvent(QWheelEvent* pEvent) override;
    void mousePressEvent(QMouseEvent* pEvent) override;

private:
    void Load();
    void UpdateLinesPerPage();
    void DrawText(class QPainter& painter, const QRect& rect) const;

    QString m_strPath;
    std::filesystem::path m_pathFile;
    bool m_bLoaded = false;
    bool m_bLoadTried = false;  // a failed load is reported once, not at every paint
    std::string m_strText;
    std::size_t m_nTopOffset = 0;
    bool m_bPlaced = false;
    int m_nWheelDelta = 0;      // angle not yet turned into a page (120 per notch)

    static int s_nLinesPerPage;
};
