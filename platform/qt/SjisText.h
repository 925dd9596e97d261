#pragma once
// Shift-JIS (code page 932, "windows-31j") at the widget boundary: text inside the programs is
// Shift-JIS bytes, text in widgets is QString.
#include <QString>
#include <QStringList>

#include <string>

class QWidget;

namespace platform::qt {

// Bytes that are not Shift-JIS, and broken extension units, become U+FFFD; an extension unit
// (platform/SjisExt.h) becomes its character.
QString SjisToQString(const std::string& sjis);

// Every character: what code page 932 holds as its Shift-JIS bytes (the JIS variants 〜, −, ‖,
// —, ¢, £, ¬ as the code page's ～, －, ∥, ―, ￠, ￡, ￢), any other as an extension unit. Only a
// lone surrogate (no character) becomes '?'; *lossy (when given) tells whether that happened.
std::string QStringToSjis(const QString& text, bool* lossy = nullptr);

// The parts of text no Shift-JIS text can keep (lone surrogates), each once, in order.
QStringList UnconvertibleCharacters(const QString& text);

// True when text converts without loss. Otherwise shows a warning that names what cannot be
// kept and where it is ("署名", "件名", ...), and returns false once the user has closed it.
bool CheckSjisConvertible(QWidget* parent, const QString& text, const QString& what);

}  // namespace platform::qt
