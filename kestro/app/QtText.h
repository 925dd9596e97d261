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

// The caption of message boxes that have none of their own.
QString AppTitle();

// A message box with the application title, the exclamation icon and an OK button.
void ShowMessage(QWidget* parent, const QString& text);

}  // namespace kestro
