#include "platform/qt/SjisText.h"

#include "platform/SjisBytes.h"
#include "platform/SjisExt.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QStringDecoder>
#include <QStringEncoder>

namespace platform::qt {
namespace {

// Qt reaches this code page through ICU, where "windows-31j" is Microsoft's table: "～" is
// 0x8160, "－" 0x817C, the NEC and IBM extensions are there, and 0x5C is '\'.
constexpr const char* kCodePage = "windows-31j";

// ICU's table carries IBM's control-code order: it reads 0x1A as U+001C, 0x1C as U+007F and 0x7F
// as U+001A, and writes them back the same way. Windows and every other table keep these bytes
// as themselves, so the three are put straight on the way in and out.
char16_t ControlFromIcu(char16_t c) {
    switch (c) {
    case 0x1C:
        return 0x1A;
    case 0x7F:
        return 0x1C;
    case 0x1A:
        return 0x7F;
    default:
        return c;
    }
}

char16_t ControlToIcu(char16_t c) {
    switch (c) {
    case 0x1A:
        return 0x1C;
    case 0x1C:
        return 0x7F;
    case 0x7F:
        return 0x1A;
    default:
        return c;
    }
}

// Input methods and other programs often give these characters with the JIS standard's Unicode
// mapping rather than Microsoft's; they are the same Shift-JIS characters ("〜" typed with an
// input method is 0x8160 just like "～"), so they are taken as such and are not losses.
// '¥' and '‾' are not among them: 0x5C and 0x7E read back as '\' and '~'.
char16_t JisVariantToMicrosoft(char16_t c) {
    switch (c) {
    case 0x301C:
        return 0xFF5E;  // 〜 -> ～
    case 0x2212:
        return 0xFF0D;  // − -> －
    case 0x2016:
        return 0x2225;  // ‖ -> ∥
    case 0x2014:
        return 0x2015;  // — -> ―
    case 0x00A2:
        return 0xFFE0;  // ¢ -> ￠
    case 0x00A3:
        return 0xFFE1;  // £ -> ￡
    case 0x00AC:
        return 0xFFE2;  // ¬ -> ￢
    default:
        return c;
    }
}

QString Normalized(QStringView text) {
    QString out(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        out[i] = QChar(JisVariantToMicrosoft(text[i].unicode()));
    return out;
}

QString FromIcu(QString text) {
    for (QChar& c : text) c = QChar(ControlFromIcu(c.unicode()));
    return text;
}

QString ToIcu(QString text) {
    for (QChar& c : text) c = QChar(ControlToIcu(c.unicode()));
    return text;
}

// One code point, or a lone surrogate, starting at i.
qsizetype CharLength(QStringView text, qsizetype i) {
    return (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ? 2
                                                                                              : 1;
}

// The code point of one character as CharLength finds it; a lone surrogate stays itself.
char32_t CodePoint(QStringView c) {
    return c.size() == 2 ? QChar::surrogateToUcs4(c[0], c[1]) : c[0].unicode();
}

// Converted and back again unchanged (up to the JIS variants above): ICU's substitutions and
// any best-fit mapping both fail this.
bool RoundTrips(QStringView piece, QByteArray* bytes) {
    const QString wanted = Normalized(piece);
    QStringEncoder encoder(kCodePage, QStringConverter::Flag::Stateless);
    QByteArray encoded = encoder.encode(ToIcu(wanted));
    if (encoder.hasError()) return false;
    QStringDecoder decoder(kCodePage, QStringConverter::Flag::Stateless);
    QString back = FromIcu(decoder.decode(encoded));
    if (decoder.hasError() || back != wanted) return false;
    if (bytes) *bytes = encoded;
    return true;
}

}  // namespace

namespace {

// Text without extension units.
QString PlainSjisToQString(std::string_view sjis) {
    QStringDecoder decoder(kCodePage, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(QByteArrayView(sjis.data(), static_cast<qsizetype>(sjis.size())));
    if (!decoder.hasError()) return FromIcu(std::move(text));

    // ICU turns a broken byte into U+001A and drops a lone first byte at the end; go character
    // by character so that each broken one shows as U+FFFD instead.
    text.clear();
    for (std::size_t i = 0; i < sjis.size();) {
        auto c = static_cast<unsigned char>(sjis[i]);
        std::size_t len = platform::IsSjisLeadByte(c) && i + 1 < sjis.size() ? 2 : 1;
        QStringDecoder one(kCodePage, QStringConverter::Flag::Stateless);
        QString piece = one.decode(QByteArrayView(sjis.data() + i, static_cast<qsizetype>(len)));
        if (one.hasError() || piece.isEmpty()) {
            text += QChar(QChar::ReplacementCharacter);
            // A first byte followed by something that cannot be a second byte stands alone.
            auto next = len == 2 ? static_cast<unsigned char>(sjis[i + 1]) : 0;
            if (len == 2 && !(next >= 0x40 && next <= 0xFC && next != 0x7F)) len = 1;
        } else {
            text += FromIcu(std::move(piece));
        }
        i += len;
    }
    return text;
}

}  // namespace

QString SjisToQString(const std::string& sjis) {
    if (!platform::MayHoldSjisExt(sjis)) return PlainSjisToQString(sjis);
    // The text between extension units as before; each unit as its character.
    const std::string_view text = sjis;
    QString out;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (!platform::IsSjisExtLead(c)) {
            i += platform::IsSjisLeadByte(c) ? 2 : 1;
            continue;
        }
        if (i > start) out += PlainSjisToQString(text.substr(start, i - start));
        const platform::SjisExtChar x = platform::DecodeSjisExt(text, i);
        if (x.cp != 0)
            out += QString::fromUcs4(&x.cp, 1);
        else
            out += QChar(QChar::ReplacementCharacter);
        i += x.length;
        start = i;
    }
    if (start < text.size()) out += PlainSjisToQString(text.substr(start));
    return out;
}

namespace {

// Converts piece, halving the parts that do not convert until the characters at fault are found,
// so a long text with a few bad characters costs a few conversions, not one per character.
template <typename Good, typename Bad>
void ConvertSplitting(QStringView piece, const Good& good, const Bad& bad) {
    if (piece.isEmpty()) return;
    QByteArray bytes;
    if (RoundTrips(piece, &bytes)) {
        good(bytes);
        return;
    }
    if (CharLength(piece, 0) == piece.size()) {
        bad(piece);
        return;
    }
    qsizetype mid = piece.size() / 2;
    if (piece[mid].isLowSurrogate() && piece[mid - 1].isHighSurrogate()) --mid;
    if (mid == 0) mid = CharLength(piece, 0);
    ConvertSplitting(piece.left(mid), good, bad);
    ConvertSplitting(piece.mid(mid), good, bad);
}

}  // namespace

std::string QStringToSjis(const QString& text, bool* lossy) {
    std::string out;
    bool lost = false;
    ConvertSplitting(
        text,
        [&](const QByteArray& bytes) {
            out.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        },
        [&](QStringView c) {
            if (!platform::AppendSjisExt(out, CodePoint(c))) {
                out += '?';
                lost = true;
            }
        });
    if (lossy) *lossy = lost;
    return out;
}

QStringList UnconvertibleCharacters(const QString& text) {
    QStringList found;
    ConvertSplitting(
        text, [](const QByteArray&) {},
        [&](QStringView c) {
            if (!platform::IsSjisExtCodePoint(CodePoint(c)) && !found.contains(c.toString()))
                found << c.toString();
        });
    return found;
}

bool CheckSjisConvertible(QWidget* parent, const QString& text, const QString& what) {
    const QStringList chars = UnconvertibleCharacters(text);
    if (chars.isEmpty()) return true;
    QStringList named;
    for (const QString& c : chars) {
        const char32_t code = CodePoint(c);
        QString hex =
            QString::number(static_cast<uint>(code), 16).toUpper().rightJustified(4, u'0');
        named << QStringLiteral("%1 (U+%2)")
                     .arg(QChar::isSurrogate(code) ? QStringLiteral("?") : c, hex);
    }
    QMessageBox::warning(parent, QGuiApplication::applicationDisplayName(),
                         QStringLiteral("%1に文字として読めない部分（対になっていない"
                                        "サロゲート）があります。\n"
                                        "そのままでは保存も送信もできません。"
                                        "書き直してください。\n\n%2")
                             .arg(what, named.join(u'\n')));
    return false;
}

}  // namespace platform::qt
