#include "platform/qt/SjisText.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <optional>
#include "tests/support/Iconv.h"
#include "textcodec/Utf8.h"

using namespace platform::qt;

namespace {

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

std::string Repeat(const std::string& s, int n) {
    std::string out;
    while (n-- > 0) out += s;
    return out;
}

struct Pair {
    const char* utf8;
    std::string sjis;
};

// Code page 932 as Windows has it, including where it parts from plain Shift_JIS.
const Pair kPairs[] = {
    {"", ""},
    {"news.example.com", "news.example.com"},
    {"\\~", "\x5C\x7E"},
    {"日本語", "\x93\xFA\x96\x7B\x8C\xEA"},
    {"ソ表", "\x83\x5C\x95\x5C"},  // second byte 0x5C
    {"ｱｲｳﾞ", "\xB1\xB2\xB3\xDE"},  // half-width katakana
    {"～－∥￢", "\x81\x60\x81\x7C\x81\x61\x81\xCA"},
    {"①Ⅰ㈱", "\x87\x40\x87\x54\x87\x8A"},  // NEC special characters
    {"髙﨑", "\xFB\xFC\xFA\xB1"},          // IBM extensions
    {"a\r\nb", "a\r\nb"},
    {"\x1A\x1C\x7F", "\x1A\x1C\x7F"},  // control codes stay themselves
};

TEST(SjisText, RoundTripsCodePage932) {
    for (const auto& p : kPairs) {
        SCOPED_TRACE(p.utf8);
        bool lossy = true;
        EXPECT_EQ(QStringToSjis(U(p.utf8), &lossy), p.sjis);
        EXPECT_FALSE(lossy);
        EXPECT_EQ(SjisToQString(p.sjis), U(p.utf8));
        EXPECT_TRUE(UnconvertibleCharacters(U(p.utf8)).isEmpty());
    }
}

TEST(SjisText, JisMappingsOfTheSameCharactersAreNoLoss) {
    bool lossy = true;
    EXPECT_EQ(QStringToSjis(U("〜−‖—¢£¬"), &lossy),
              "\x81\x60\x81\x7C\x81\x61\x81\x5C\x81\x91\x81\x92\x81\xCA");
    EXPECT_FALSE(lossy);
    EXPECT_TRUE(UnconvertibleCharacters(U("〜")).isEmpty());
}

// iconv's CP932 as an independent table: every single byte and every double-byte code.
std::optional<std::u16string> IconvConvert(const char* to, const char* from, std::string_view in) {
    const auto bytes = test_support::Iconv(to, from, in);
    if (!bytes) return std::nullopt;
    if (std::string_view(to) == "CP932")
        return std::u16string(bytes->begin(), bytes->end());  // one unit per byte
    return std::u16string(reinterpret_cast<const char16_t*>(bytes->data()), bytes->size() / 2);
}

TEST(SjisText, AgreesWithIconvOnEveryCode) {
    std::vector<std::string> codes;
    for (int b = 0; b < 0x100; ++b) codes.push_back(std::string(1, static_cast<char>(b)));
    for (int lead = 0x81; lead <= 0xFC; ++lead)
        for (int trail = 0x40; trail <= 0xFC; ++trail)
            codes.push_back({static_cast<char>(lead), static_cast<char>(trail)});
    int checked = 0;
    for (const auto& code : codes) {
        auto unicode = IconvConvert("UTF-16LE", "CP932", code);
        if (!unicode) continue;
        QString text = QString::fromStdU16String(*unicode);
        ASSERT_EQ(SjisToQString(code), text)
            << std::hex << int(static_cast<unsigned char>(code[0]));
        // Codes with two positions (NEC and IBM copies) come back in iconv's preferred one.
        std::string bytes;
        const auto back =
            IconvConvert("CP932", "UTF-16LE",
                         {reinterpret_cast<const char*>(unicode->data()), unicode->size() * 2});
        ASSERT_TRUE(back.has_value());
        for (char16_t c : *back) bytes += static_cast<char>(c);
        bool lossy = true;
        ASSERT_EQ(QStringToSjis(text, &lossy), bytes);
        ASSERT_FALSE(lossy);
        ++checked;
    }
    EXPECT_GT(checked, 7000);
}

// What code page 932 lacks is kept as extension units, the same bytes the article decoders
// write (iconv is the oracle); only a lone surrogate, which is no character, is lost.
TEST(SjisText, KeepsEveryCharacter) {
    const char* texts[] = {"笑😀顔😀", "5€ ¥‾", "한글a", "𠮷野家", "Café Müller", "Straße",
                           "👩‍👩‍👧‍👦👍🏽", "🏴󠁧󠁢󠁳󠁣󠁴󠁿", "简体中文", "مرحبا שלום",
                           "絵文字😀とcafé、𠮷野家"};
    for (const char* utf8 : texts) {
        SCOPED_TRACE(utf8);
        bool lossy = true;
        const std::string sjis = QStringToSjis(U(utf8), &lossy);
        EXPECT_FALSE(lossy);
        EXPECT_EQ(sjis, test_support::SjisKept(utf8));
        EXPECT_EQ(SjisToQString(sjis), U(utf8));
        EXPECT_TRUE(UnconvertibleCharacters(U(utf8)).isEmpty());
    }
    // A long text with one such character in the middle.
    const QString text = U("あ").repeated(999) + U("😀") + U("い").repeated(1000);
    EXPECT_EQ(QStringToSjis(text), Repeat("\x82\xA0", 999) + test_support::ExtensionUnits(0x1F600) +
                                       Repeat("\x82\xA2", 1000));
    // Every code point of the basic plane and a sample of the others agrees with iconv.
    QString all;
    std::string utf8;
    for (char32_t cp = 0x80; cp <= 0x10FFFF; cp += cp < 0x10000 ? 1 : 97) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        all += QString::fromUcs4(&cp, 1);
    }
    bool lossy = true;
    const std::string sjis = QStringToSjis(all, &lossy);
    EXPECT_FALSE(lossy);
    // The same bytes as an article in UTF-8 gives: a search finds what the header tree shows.
    EXPECT_TRUE(sjis == textcodec::Utf8ToSjis(all.toStdString()));
    const QString back = SjisToQString(sjis);
    EXPECT_EQ(back.size(), all.size());
    EXPECT_EQ(QStringToSjis(back), sjis);  // the JIS variants come back as the code page's forms

    const QString lone = QString(QChar(0xD800)) + U("x");
    lossy = false;
    EXPECT_EQ(QStringToSjis(lone, &lossy), "?x");
    EXPECT_TRUE(lossy);
    EXPECT_EQ(UnconvertibleCharacters(lone), QStringList{QString(QChar(0xD800))});
}

TEST(SjisText, BrokenBytesShowAsReplacementCharacters) {
    const QChar bad(QChar::ReplacementCharacter);
    const struct {
        std::string sjis;
        QString text;
    } cases[] = {
        {"\x82", QString(bad)},  // first byte alone at the end
        {"a\x82", U("a") + bad},
        {"\xFF\xFE", QString(2, bad)},
        {"\x81\x20x", bad + U(" x")},  // no second byte: the blank stays
        {std::string("\x82\0b", 3), QString(bad) + QChar(0) + U("b")},
        {"\x85\x40\x82\xA0", bad + U("あ")},  // unassigned code, no extension unit
        {"\x86\x40\x86\x40x", QString(2, bad) + U("x")},  // stray units
        {test_support::ExtensionUnits(0x1F600).substr(0, 4) + "a", QString(2, bad) + U("a")},
        {test_support::ExtensionUnits(0x41), QString(3, bad)},  // ASCII is never made
        {"\x1A", QString(QChar(0x1A))},       // a real SUB control stays itself
    };
    for (const auto& c : cases) EXPECT_EQ(SjisToQString(c.sjis), c.text) << c.sjis;
}

TEST(SjisText, TellsTheUserBeforeACharacterIsLost) {
    EXPECT_TRUE(CheckSjisConvertible(nullptr, U("署名です ①😀€"), U("署名")));

    QString shown;
    bool sawBox = false;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        sawBox = true;
        shown = box->windowTitle() + "|" + box->text();
        box->accept();
    });
    EXPECT_FALSE(CheckSjisConvertible(nullptr, U("よろしく😀") + QChar(0xDC00), U("署名")));
    EXPECT_TRUE(sawBox);
    EXPECT_TRUE(shown.startsWith(U("kestro|")));
    EXPECT_TRUE(shown.contains(U("署名")));
    EXPECT_TRUE(shown.contains(U("? (U+DC00)")));
    EXPECT_FALSE(shown.contains(U("U+1F600")));
}

}  // namespace
