#pragma once
// Shift-JIS text (std::string) at the widget boundary.
#include <QString>
#include <string>

class QWidget;

namespace kestro {

// Shift-JIS bytes to a QString for a widget.
QString FromSjis(const std::string& sjis);

// A widget's text to Shift-JIS bytes. *lossless (when given) becomes false when a character
// could not be held by Shift-JIS.
std::string ToSjis(const QString& text, bool* lossless = nullptr);

// Multi-line text: Shift-JIS with CR LF line ends (a lone CR or LF is taken as a line end too)
// to a QString with LF line ends for an edit control, and back with CR LF.
QString FromSjisLines(const std::string& sjis);
std::string ToSjisLines(const QString& text, bool* lossless = nullptr);

// The caption of message boxes that have none of their own.
QString AppTitle();

// A message box with the application title, the exclamation icon and an OK button.
void ShowMessage(QWidget* parent, const QString& text);

}  // namespace kestro
