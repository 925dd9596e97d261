#pragma once
// Database files that are not ours (kestro.mdb or header.mdb copied from the Windows program, or
// any other file where a database should be): the window names each once and says why.
#include <QString>

class QWidget;

namespace kestro {

// The text naming every database file noted as unreadable since the last call (each file once
// per process), one paragraph per file; empty when there is none.
QString TakeUnreadableFilesText();

// Shows TakeUnreadableFilesText() in a message box when it is not empty.
void ReportUnreadableFiles(QWidget* parent);

}  // namespace kestro
