#pragma once
// The popup window that shows one message file. It reads and decodes the file at its first
// paint and then draws the text, word-wrapped, from a top offset that the mouse wheel moves a
// page at a time (by the text lines the window shows); a right click returns to the first line.
// The keys move it too (PageDown, Space, PageUp, Shift+Space by pages, Down and Up by lines,
// Home and End), and so does the scroll bar at its right edge. Paging forward stops at the last
// page: the end of the text stays in the window.
// The window can be sized at will, the text taking all of it; its size is kept in the viewer's
// settings for the next message window.
#include <QRect>
#include <QString>
#include <QTextOption>
#include <QWidget>

class QScrollBar;

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

class CMessageWnd : public QWidget {
    Q_OBJECT
public:
    // strPath is the window's title and the file it shows. pOwner keeps the window above it.
    explicit CMessageWnd(const QString& strPath, QWidget* pOwner = nullptr);
    ~CMessageWnd() override;

    // The full path of the file, as the window's title shows it.
    const QString& GetPath() const { return m_strPath; }
    bool IsLoaded() const { return m_bLoaded; }
    // The decoded Shift-JIS text, CR LF after every line; empty until loaded.
    const std::string& GetText() const { return m_strText; }
    std::size_t GetTopOffset() const { return m_nTopOffset; }
    // The width the text wraps at: the window's, less the scroll bar.
    int TextWidth() const;
    QScrollBar* GetScrollBar() const { return m_pScrollBar; }

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    void showEvent(QShowEvent* pEvent) override;
    void hideEvent(QHideEvent* pEvent) override;
    void moveEvent(QMoveEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;
    void wheelEvent(QWheelEvent* pEvent) override;
    void mousePressEvent(QMouseEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    // One text line of the text: [begin, end) without its CR LF; next is the following line.
    struct Line {
        std::size_t begin, end, next;
        std::string Text(const std::string& text) const { return text.substr(begin, end - begin); }
    };

    void Load();
    void KeepSize();
    void DrawText(class QPainter& painter, const QRect& rect) const;
    QTextOption LayoutOption() const;
    Line LineAt(std::size_t pos) const;
    int DisplayLines(const Line& line) const;  // as DrawText wraps it
    int ShownDisplayLines() const;             // wholly inside the window
    // The top offset after a wheel notch toward the user: the first text line not wholly
    // shown from top (at least one line further; the end of the text at most).
    std::size_t PageForward(std::size_t top) const;
    // The top offset after a notch away from the user: the text lines above top that the
    // window shows wholly (at least one; 0 at most).
    std::size_t PageBack(std::size_t top) const;
    // The top offset from which the rest of the text fills the window at most: the last page
    // (its last text line alone when that is taller than the window).
    std::size_t LastPageTop() const;
    // Moves the top offset and the scroll bar with it.
    void ScrollTo(std::size_t top);
    void UpdateScrollBar();
    int LineIndex(std::size_t offset) const;

    QString m_strPath;
    std::filesystem::path m_pathFile;
    bool m_bLoaded = false;
    bool m_bLoadTried = false;  // a failed load is reported once, not at every paint
    std::string m_strText;
    std::size_t m_nTopOffset = 0;
    std::vector<std::size_t> m_lineStarts;  // the offset of every text line, for the scroll bar
    QScrollBar* m_pScrollBar = nullptr;
    QRect m_firstRect;  // outer rectangle at the first show
    bool m_bPlaced = false;
    int m_nWheelDelta = 0;  // angle not yet turned into a page (120 per notch)
};
