#pragma once
// What every dialog of the newsreader built from a dialog template shares: its frame (a title
// bar with the system menu and a close box, no other buttons), the template font and the
// caption; and, once at its first show, its place centred over the window that opened it and the
// set-up that needs the dialog's inputs.
//
//   CEnvDlg::CEnvDlg(QWidget* parent) : QDialog(parent) {
//       SetUpTemplateDialog(this, QStringLiteral("環境設定"), 10);
//       ...
//       AtFirstShow(this, [this] { OnInitDialog(); });
//   }
#include <QString>
#include <functional>

class QDialog;
class QWidget;

namespace kestro {

// The frame, the template font of pointSize points and the caption.
void SetUpTemplateDialog(QDialog* dialog, const QString& caption, int pointSize);

// Centres window over its parent; a window without a parent stays where it is.
void CentreOnParent(QWidget* window);

// At window's first show, after its own show handling: centres it over its parent and runs init.
// Later shows do neither.
void AtFirstShow(QWidget* window, std::function<void()> init);

}  // namespace kestro
