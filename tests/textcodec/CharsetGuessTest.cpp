// The charset choice for text without a label or with a wrong one: the guess from the bytes, the
// rule between label and bytes, and the group's charset. Bytes are written by iconv.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/Iconv.h"
#include "textcodec/CharsetGuess.h"

namespace {

using textcodec::JapaneseCharset;
using test_support::Iconv;

std::string In(const char* charset, const std::string& utf8) {
    return Iconv(charset, "UTF-8", utf8).value();
}

TEST(CharsetGuess, GuessesFromTheBytes) {
    const struct {
        const char* name;
        std::string bytes;
        JapaneseCharset want;
    } cases[] = {
        {"ASCII only", "plain text, no guess", JapaneseCharset::None},
        {"ISO-2022-JP", In("ISO-2022-JP", "日本語のテキスト"), JapaneseCharset::Iso2022Jp},
        {"ISO-2022-JP with Shift-JIS half-width kana", In("ISO-2022-JP", "漢字") + "\xb6\xc5",
         JapaneseCharset::Iso2022Jp},
        {"UTF-8", In("UTF-8", "こんにちは"), JapaneseCharset::Utf8},
        {"UTF-8 half-width kana", "\xef\xbe\x8a\xef\xbe\x9d", JapaneseCharset::Utf8},
        {"EUC-JP one kana", In("EUC-JP", "あ"), JapaneseCharset::EucJp},
        {"EUC-JP kana", In("EUC-JP", "テスト"), JapaneseCharset::EucJp},
        {"EUC-JP half-width kana", In("EUC-JP", "ﾃｽﾄ"), JapaneseCharset::EucJp},
        {"Shift_JIS", In("CP932", "こんにちは"), JapaneseCharset::ShiftJis},
        {"Shift_JIS half-width kana, even", In("CP932", "ｶﾀｶﾅ"), JapaneseCharset::ShiftJis},
        {"Shift_JIS half-width kana, odd", In("CP932", "ﾃｽﾄ"), JapaneseCharset::ShiftJis},
        // Kanji of EUC-JP whose second bytes are all below 0xE0 read as half-width kana: a tie,
        // which Shift_JIS takes.
        {"EUC-JP kanji only, a tie", In("EUC-JP", "新聞"), JapaneseCharset::ShiftJis},
        {"bytes no Japanese charset reads", "\xff\xfe\x80", JapaneseCharset::None},
    };
    for (const auto& c : cases)
        EXPECT_EQ(textcodec::GuessJapaneseCharset(c.bytes), c.want) << c.name;
}

TEST(CharsetGuess, TheLabelWinsWhenTheBytesCanBeInIt) {
    const std::string euc = In("EUC-JP", "日本語のテキスト");
    const std::string sjis = In("CP932", "日本語のテキスト");
    const std::string utf8 = "日本語のテキスト";
    const std::string jis = In("ISO-2022-JP", "日本語のテキスト");
    const struct {
        const char* name;
        const char* label;
        std::string bytes;
        JapaneseCharset group;
        const char* want;
    } cases[] = {
        {"no label", "", euc, JapaneseCharset::None, "EUC-JP"},
        {"no label, JIS", "", jis, JapaneseCharset::None, "ISO-2022-JP"},
        {"ASCII text keeps its label", "iso-8859-1", "abc", JapaneseCharset::None, "iso-8859-1"},
        {"valid label", "EUC-JP", euc, JapaneseCharset::None, "EUC-JP"},
        // EUC-JP bytes are possible Shift_JIS (half-width kana and kanji): the label stands.
        {"EUC-JP text labelled Shift_JIS", "Shift_JIS", In("EUC-JP", "ひらがな"),
         JapaneseCharset::None, "Shift_JIS"},
        {"Shift_JIS text labelled EUC-JP", "EUC-JP", sjis, JapaneseCharset::None, "Shift_JIS"},
        {"Shift_JIS text labelled UTF-8", "utf-8", sjis, JapaneseCharset::None, "Shift_JIS"},
        {"EUC-JP text labelled ISO-2022-JP", "ISO-2022-JP", euc, JapaneseCharset::None,
         "EUC-JP"},
        {"UTF-8 labelled US-ASCII", "US-ASCII", utf8, JapaneseCharset::None, "UTF-8"},
        {"UTF-8 labelled ISO-8859-1", "ISO-8859-1", utf8, JapaneseCharset::None, "UTF-8"},
        {"JIS labelled US-ASCII", "us-ascii", jis, JapaneseCharset::None, "ISO-2022-JP"},
        {"EUC-JP labelled latin1", "latin1", euc, JapaneseCharset::None, "EUC-JP"},
        {"an unknown label", "x-no-such", sjis, JapaneseCharset::None, "Shift_JIS"},
        // Under a catch-all label what is not clearly Japanese stays what the label says.
        {"Latin-1 text", "ISO-8859-1", In("ISO-8859-1", "café ±5°C"), JapaneseCharset::None,
         "ISO-8859-1"},
        {"a lone half-width kana under Latin-1", "ISO-8859-1", "Preis \xb1 2",
         JapaneseCharset::None, "ISO-8859-1"},
        // Another charset the programs know is not guessed over.
        {"KOI8-R", "koi8-r", euc, JapaneseCharset::None, "koi8-r"},
        {"GB2312", "gb2312", In("GB2312", "中文的文字"), JapaneseCharset::None, "gb2312"},
        // The group's charset takes the guess's place where the bytes can be in it.
        {"group EUC-JP, a tie", "", In("EUC-JP", "新聞"), JapaneseCharset::EucJp, "EUC-JP"},
        {"group EUC-JP, Shift_JIS bytes", "", sjis, JapaneseCharset::EucJp, "Shift_JIS"},
        {"group Shift_JIS, EUC-JP bytes", "", euc, JapaneseCharset::ShiftJis, "Shift_JIS"},
        {"group UTF-8 never beats a valid label", "EUC-JP", euc, JapaneseCharset::Utf8,
         "EUC-JP"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(textcodec::ChooseBodyCharset(c.label, c.bytes, c.group), c.want) << c.name;
}

TEST(CharsetGuess, HeaderBytes) {
    // A kanji-only sender read with a subject that has kana.
    const std::string header = "From: " + In("EUC-JP", "山田太郎") + " <a@b>\nSubject: " +
                               In("EUC-JP", "テストです") + "\n";
    EXPECT_EQ(textcodec::ChooseHeaderCharset(header), "EUC-JP");
    EXPECT_EQ(textcodec::ChooseHeaderCharset("Subject: " + In("CP932", "テスト")), "");
    EXPECT_EQ(textcodec::ChooseHeaderCharset("Subject: テスト"), "UTF-8");
    EXPECT_EQ(textcodec::ChooseHeaderCharset("Subject: " + In("ISO-2022-JP", "テスト")), "");
    EXPECT_EQ(textcodec::ChooseHeaderCharset("Subject: plain"), "");
    EXPECT_EQ(textcodec::ChooseHeaderCharset("Subject: " + In("EUC-JP", "新聞"),
                                             JapaneseCharset::EucJp),
              "EUC-JP");
}

TEST(CharsetGuess, NamesAndSettings) {
    for (const JapaneseCharset c : {JapaneseCharset::Iso2022Jp, JapaneseCharset::Utf8,
                                    JapaneseCharset::EucJp, JapaneseCharset::ShiftJis})
        EXPECT_EQ(textcodec::ParseJapaneseCharset(textcodec::JapaneseCharsetName(c)), c);
    EXPECT_EQ(textcodec::ParseJapaneseCharset("cp932"), JapaneseCharset::ShiftJis);
    EXPECT_EQ(textcodec::ParseJapaneseCharset(" euc-jp "), JapaneseCharset::EucJp);
    EXPECT_EQ(textcodec::ParseJapaneseCharset(""), JapaneseCharset::None);
    EXPECT_EQ(textcodec::ParseJapaneseCharset("koi8-r"), JapaneseCharset::None);
}

// A body's lines go out at once until one needs the guess; from there they are held and given
// back once the charset is chosen.
TEST(CharsetGuess, BodyChoiceHoldsFromTheFirstLineThatNeedsIt) {
    const std::string euc = In("EUC-JP", "テストです");
    textcodec::CBodyCharsetChoice choice("", JapaneseCharset::None);
    EXPECT_TRUE(choice.Take("plain"));
    EXPECT_FALSE(choice.Take(euc));
    EXPECT_FALSE(choice.Take("after"));
    EXPECT_FALSE(choice.ReadyToChoose());
    EXPECT_EQ(choice.TakeHeld(), (std::vector<std::string>{euc, "after"}));
    EXPECT_EQ(choice.Charset(), "EUC-JP");
    EXPECT_TRUE(choice.Take(euc));

    // A label valid lines keep: they go out at once.
    textcodec::CBodyCharsetChoice labelled("EUC-JP", JapaneseCharset::None);
    EXPECT_TRUE(labelled.Take(euc));
    // A JIS designation decides a body without a label at once.
    textcodec::CBodyCharsetChoice jis("", JapaneseCharset::None);
    EXPECT_FALSE(jis.Take(In("ISO-2022-JP", "テスト")));
    EXPECT_TRUE(jis.ReadyToChoose());
    jis.TakeHeld();
    EXPECT_EQ(jis.Charset(), "ISO-2022-JP");
}

}  // namespace
