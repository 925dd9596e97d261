#include "kestro/app/QtText.h"

#include <QMessageBox>
#include <QStringDecoder>
#include <QStringEncoder>

namespace kestro {

namespace {
constexpr const char* kCodec = "windows-31j";
}

QString FromSjis(const std::string& sjis)
{
    QStringDecoder decoder(kCodec);
    if (!decoder.isValid())
        decoder = QStringDecoder("Shift_JIS");
    return decoder.decode(QByteArrayView(sjis.data(), qsizetype(sjis.size())));
}

std::string ToSjis(const QString& text, bool* lossless)
{
    QStringEncoder encoder(kCodec);
    if (!encoder.isValid())
        encoder = QStringEncoder("Shift_JIS");
    const QByteArray bytes = encoder.encode(text);
    std::string out(bytes.constData(), std::size_t(bytes.size()));
    if (lossless) {
        // The round trip is the check: a character without a Shift-JIS form does not come back.
        *lossless = !encoder.hasError() && FromSjis(out) == text;
    }
    return out;
}

QString AppTitle()
{
    return QStringLiteral("kestro");
}

void ShowMessage(QWidget* parent, const QString& text)
{
    QMessageBox box(QMessageBox::Warning, AppTitle(), text, QMessageBox::Ok, parent);
    box.exec();
}

}  // namespace kestro
