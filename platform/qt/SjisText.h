#pragma once
// Shift-JIS (code page 932, "windows-31j") at the widget boundary: text inside the programs is
// Shift-JIS bytes, text in widgets is QString.
#include <QString>
#include <QStringList>

#include <string>

class QWidget;

namespace platform::qt {

// Bytes that are not Shift-JIS become U+FFFD.
QString SjisToQString(const std::string& sjis);

// Characters Shift-JIS cannot hold become '?'; *lossy (when given) tells whether that happened.
std::string QStringToSjis(const QString& text, bool* lossy = nullptr);

// The characters of text that Shift-JIS cannot hold, each once, in order of appearance.
QStringList UnconvertibleCharacters(const QString& text);

// True when text converts without loss. Otherwise shows a warning that names the characters and
// what they are in ("署名", "件名", ...), and returns false once the user has closed it.
bool CheckSjisConvertible(QWidget* parent, const QString& text, const QString& what);

}  // namespace platform::qt
