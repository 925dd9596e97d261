#pragma once
// Helpers of the viewer's tests: scratch folders and files, Shift-JIS as an oracle, and answers
// to the modal dialogs that come up while a test drives the windows.
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTimer>

#include <deque>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>

#include "platform/qt/FileDialogs.h"

namespace talux_test {

inline std::string WriteFile(const QTemporaryDir& dir, const QString& name,
                             const std::string& bytes) {
    const std::string path = dir.filePath(name).toStdString();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs the event loop until the condition holds; false when it still fails after timeoutMs.
inline bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Shift-JIS bytes as text, by Qt's own decoder.
inline QString FromSjis(const std::string& bytes) {
    QStringDecoder decoder("Shift_JIS");
    return decoder(QByteArray::fromStdString(bytes));
}

// Each modal widget that comes up, and each file dialog the frame runs (never shown, through
// platform::qt::ChooseFiles), is handed to the next answer in turn. A widget or dialog whose
// answer is of the other kind, or that comes with none left, is closed or cancelled.
class ModalAnswers : public QObject {
public:
    using Answer = std::function<void(QWidget*)>;
    using FileAnswer = std::function<QStringList(QFileDialog&)>;
    ModalAnswers()
        : m_before(platform::qt::SetFileDialogAnswer(
              [this](QFileDialog& dialog) { return AnswerFileDialog(dialog); })) {
        connect(&m_timer, &QTimer::timeout, this, [this] { Poll(); });
        m_timer.start(5);
    }
    ~ModalAnswers() override { platform::qt::SetFileDialogAnswer(std::move(m_before)); }
    void Add(Answer answer) { m_answers.push_back({std::move(answer), {}}); }
    void Add(FileAnswer answer) { m_answers.push_back({{}, std::move(answer)}); }
    int Answered() const { return m_nAnswered; }
    int Pending() const { return static_cast<int>(m_answers.size()); }

    // Answers that record a message box's text and press one of its buttons.
    static Answer Press(QMessageBox::StandardButton button, QString* pText = nullptr,
                        QString* pCaption = nullptr) {
        return [=](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box) return w->close(), void();
            if (pText) *pText = box->text();
            if (pCaption) *pCaption = box->windowTitle();
            box->button(button)->click();
        };
    }
    // An answer that picks the file in a file dialog; an empty path cancels it.
    static FileAnswer Choose(const QString& path, QString* pTitle = nullptr) {
        return [=](QFileDialog& dialog) {
            if (pTitle) *pTitle = dialog.windowTitle();
            return path.isEmpty() ? QStringList() : QStringList{path};
        };
    }

private:
    struct Entry {
        Answer widget;
        FileAnswer file;
    };

    void Poll() {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || w == m_pLast.data() || !w->isVisible()) return;
        m_pLast = w;
        ++m_nAnswered;
        Answer answer;
        if (!m_answers.empty()) {
            answer = std::move(m_answers.front().widget);
            m_answers.pop_front();
        }
        if (answer)
            answer(w);
        else
            w->close();
    }
    QStringList AnswerFileDialog(QFileDialog& dialog) {
        ++m_nAnswered;
        FileAnswer answer;
        if (!m_answers.empty()) {
            answer = std::move(m_answers.front().file);
            m_answers.pop_front();
        }
        return answer ? answer(dialog) : QStringList();
    }

    platform::qt::FileDialogAnswer m_before;
    QTimer m_timer;
    std::deque<Entry> m_answers;
    QPointer<QWidget> m_pLast;
    int m_nAnswered = 0;
};

}  // namespace talux_test
