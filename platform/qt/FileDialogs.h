#pragma once
// Every file dialog of both programs is run through here: the caller sets the dialog up (title,
// filters, mode, the name offered) and gets back the files chosen. A test answers the dialog
// without it ever being shown, so no timer or focus decides what is chosen.
#include <QStringList>

#include <functional>

class QFileDialog;

namespace platform::qt {

// Runs dialog modally; the files chosen, or none when it was cancelled.
QStringList ChooseFiles(QFileDialog& dialog);

// While set, ChooseFiles hands each dialog, set up but never shown, to answer and returns what
// answer returns (none for a cancel). Set by tests only; an empty function shows the dialogs again.
using FileDialogAnswer = std::function<QStringList(QFileDialog&)>;
// Returns the answer set before.
FileDialogAnswer SetFileDialogAnswer(FileDialogAnswer answer);

}  // namespace platform::qt
