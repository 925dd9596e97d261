/*
 * Converts between Shift-JIS byte strings and QStrings through the platform codec, fixing line
 * ends for edit controls, and shows the program's warning box.
 */
#include "kestro/widgets/QtText.h"

#include <QMessageBox>

#include "platform/qt/SjisText.h"

namespace kestro {

QString FromSjis(const std::string& sjis) { return platform::qt::SjisToQString(sjis); }

std::string ToSjis(const QString& text, bool* lossless) {
    bool lossy = false;
    std::string out = platform::qt::QStringToSjis(text, &lossy);
    // The codec reports loss; the caller's flag is set to its inverse, and only when a pointer is
    // given.
    if (lossless) *lossless = !lossy;
    return out;
}

QString FromSjisLines(const std::string& sjis) {
    // CR and LF are never the second byte of a Shift-JIS character.
    std::string text;
    text.reserve(sjis.size());
    // Line ends are handled before decoding: the CR of CR LF is dropped and a lone CR becomes LF,
    // so "a\r\rb\r\n" becomes "a\n\nb\n".
    for (std::size_t i = 0; i < sjis.size(); ++i) {
        if (sjis[i] != '\r')
            text += sjis[i];
        else if (i + 1 >= sjis.size() || sjis[i + 1] != '\n')
            text += '\n';
    }
    return FromSjis(text);
}

std::string ToSjisLines(const QString& text, bool* lossless) {
    const std::string lines = ToSjis(text, lossless);
    std::string out;
    // The reserve allows room for one added CR per 16 bytes; it only guides allocation.
    out.reserve(lines.size() + lines.size() / 16);
    for (char c : lines) {
        // Encoding runs first, so each CR goes into the Shift-JIS bytes, where LF is never the
        // second byte of a character.
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

QString AppTitle() { return QStringLiteral("kestro"); }

void ShowMessage(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Warning, AppTitle(), text, QMessageBox::Ok, parent);
    box.exec();
}

}  // namespace kestro
