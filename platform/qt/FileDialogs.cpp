/*
 * Routes every file dialog through one stored answer function, kept in a function-local static
 * that SetFileDialogAnswer swaps and ChooseFiles reads.
 */
#include "platform/qt/FileDialogs.h"

#include <QFileDialog>
#include <utility>

namespace platform::qt {
namespace {

FileDialogAnswer& Answer() {
    static FileDialogAnswer answer;
    return answer;
}

}  // namespace

QStringList ChooseFiles(QFileDialog& dialog) {
    // An empty function tests false, so only then is the dialog shown.
    if (const FileDialogAnswer answer = Answer()) return answer(dialog);
    if (dialog.exec() != QDialog::Accepted) return {};
    return dialog.selectedFiles();
}

FileDialogAnswer SetFileDialogAnswer(FileDialogAnswer answer) {
    return std::exchange(Answer(), std::move(answer));
}

}  // namespace platform::qt
