#pragma once
// Answers the programs' file dialogs in turn without showing them: each answer sees the dialog
// as the program set it up (title, filters, mode, the name offered) and chooses a file or
// cancels, at once and in the program's own call. No timer, no focus, nothing left open.
#include <gtest/gtest.h>

#include <QFileDialog>
#include <QString>
#include <QStringList>
#include <deque>
#include <filesystem>
#include <functional>
#include <utility>

#include "platform/qt/FileDialogs.h"

namespace test_support {

class FileDialogAnswers {
public:
    using Check = std::function<void(QFileDialog&)>;

    FileDialogAnswers()
        : m_before(platform::qt::SetFileDialogAnswer(
              [this](QFileDialog& dialog) { return Next(dialog); })) {}
    ~FileDialogAnswers() {
        platform::qt::SetFileDialogAnswer(std::move(m_before));
        EXPECT_EQ(m_answers.size(), 0u) << "file dialogs answered for that never came up";
    }
    FileDialogAnswers(const FileDialogAnswers&) = delete;
    FileDialogAnswers& operator=(const FileDialogAnswers&) = delete;

    // The next dialog chooses file; check (when given) sees the dialog first.
    void Choose(const std::filesystem::path& file, Check check = {}) {
        const QString chosen = QFile::decodeName(QByteArray::fromStdString(file.string()));
        m_answers.push_back([chosen, check](QFileDialog& dialog) {
            if (check) check(dialog);
            return QStringList{chosen};
        });
    }
    // The next dialog is cancelled.
    void Cancel(Check check = {}) {
        m_answers.push_back([check](QFileDialog& dialog) {
            if (check) check(dialog);
            return QStringList();
        });
    }

    int Asked() const { return m_asked; }
    int Pending() const { return static_cast<int>(m_answers.size()); }

private:
    QStringList Next(QFileDialog& dialog) {
        ++m_asked;
        if (m_answers.empty()) {
            ADD_FAILURE() << "a file dialog came up with no answer: "
                          << dialog.windowTitle().toStdString();
            return {};
        }
        const auto answer = std::move(m_answers.front());
        m_answers.pop_front();
        return answer(dialog);
    }

    platform::qt::FileDialogAnswer m_before;
    std::deque<std::function<QStringList(QFileDialog&)>> m_answers;
    int m_asked = 0;
};

}  // namespace test_support
