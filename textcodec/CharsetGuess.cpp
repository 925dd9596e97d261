/*
 * Guesses which Japanese charset (ISO-2022-JP, UTF-8, EUC-JP or Shift_JIS) some bytes are in, and
 * chooses body and header charsets from a label, the bytes and a group's charset. Four scorers
 * walk the bytes, mark the Score invalid at the first byte their charset cannot hold, and
 * otherwise add points per character, by JIS row or by Unicode range. GuessJapaneseCharset takes
 * ISO-2022-JP on any designation and otherwise the best valid score. CBodyCharsetChoice holds body
 * lines until there is enough to guess from: its Take collects them, and TakeHeld then makes the
 * choice through ChooseBodyCharset.
 */
#include "textcodec/CharsetGuess.h"

#include <iconv.h>
#include <strings.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>

#include "textcodec/Charset.h"
#include "textcodec/Utf8.h"

namespace textcodec {
namespace {

using uchar = unsigned char;

// A score and the part of it that double-byte characters (not half-width kana) gave.
struct Score {
    // Sum of the points of every character; half-width kana add only here.
    int total = 0;
    int doubleByte = 0;
    // False when a scorer met a byte its charset cannot hold, or saw no sign of the charset at
    // all.
    bool valid = true;
};

// Points per character: kana are the surest sign, level-1 kanji and symbols less sure; kOutside
// counts against codes in rows a text rarely uses.
constexpr int kKana = 3, kKanji1 = 2, kSymbol = 1, kOutside = -2, kHalfWidth = 1;

// A JIS X 0208 character by its row and cell (1 to 94; rows past 94 are vendor and user rows).
int JisCharacterScore(int row) {
    // Rows 4 and 5 (kana) give 3 and rows 16-47 give 2; rows 1 and 3 give 1, and rows 2, 6-8, 13
    // and 48-84 give 0. Anything else, such as rows 9-12, 14, 15 or a row past 84, gives -2.
    if (row == 4 || row == 5) return kKana;
    if (row >= 16 && row <= 47) return kKanji1;
    if (row == 1 || row == 3) return kSymbol;
    if (row == 2 || (row >= 6 && row <= 8) || row == 13 || (row >= 48 && row <= 84)) return 0;
    return kOutside;
}

void AddDouble(Score& score, int value) {
    score.total += value;
    score.doubleByte += value;
}

Score ScoreJisText(std::string_view bytes) {
    Score score;
    // bDesignated records any recognised escape; bDouble tells whether the double-byte set is in
    // effect.
    bool bDesignated = false, bDouble = false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const uchar c = static_cast<uchar>(bytes[i]);
        // An 8-bit byte never occurs in ISO-2022-JP, so it makes the text invalid at once.
        if (c >= 0x80) return {0, 0, false};
        // The two bytes after ESC must exist; an ESC among the last two bytes is read as a plain
        // byte.
        if (c == 0x1B && i + 2 < bytes.size()) {
            const char a = bytes[i + 1], b = bytes[i + 2];
            if (a == '$' && (b == 'B' || b == '@')) {
                bDouble = bDesignated = true;
            } else if (a == '(' && (b == 'B' || b == 'J' || b == 'I')) {
                bDouble = false;
                bDesignated = true;
            }
            // Every escape skips its two following bytes, including those that are not recognised.
            i += 2;
            continue;
        }
        // In double-byte mode the first byte of a pair gives the row: "$" (0x24) is row 4, a kana
        // worth 3. The second byte is skipped unscored, and blanks and control bytes are read one
        // at a time.
        if (bDouble && c > 0x20 && c < 0x7F && i + 1 < bytes.size()) {
            AddDouble(score, JisCharacterScore(c - 0x20));
            ++i;
        }
    }
    // A 7-bit text with no designation is not counted as ISO-2022-JP, even though no byte of it is
    // wrong.
    if (!bDesignated) score.valid = false;
    return score;
}

// The code point of the UTF-8 sequence at i (its length in n); -1 when none is there.
long Utf8At(std::string_view bytes, std::size_t i, std::size_t& n) {
    const uchar c = static_cast<uchar>(bytes[i]);
    long cp = 0;
    long min = 0;
    // The lead byte sets the length, its payload bits and the smallest code point that length may
    // carry; C0, C1, F5-FF and continuation bytes as leads give -1.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2, cp = c & 0x1F, min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3, cp = c & 0x0F, min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4, cp = c & 0x07, min = 0x10000;
    } else {
        return -1;
    }
    if (i + n > bytes.size()) return -1;
    for (std::size_t k = 1; k < n; ++k) {
        const uchar t = static_cast<uchar>(bytes[i + k]);
        if ((t & 0xC0) != 0x80) return -1;
        cp = (cp << 6) | (t & 0x3F);
    }
    // Example E3 81 82: cp goes 0x3, 0xC1, 0x3042, which is at least 0x800, so it is kept.
    // Overlong forms, values past 0x10FFFF and surrogates are refused.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
    return cp;
}

Score ScoreUtf8Text(std::string_view bytes) {
    Score score;
    bool bMultiByte = false;
    for (std::size_t i = 0; i < bytes.size();) {
        if (static_cast<uchar>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        std::size_t n = 0;
        const long cp = Utf8At(bytes, i, n);
        // One bad sequence makes the whole text invalid.
        if (cp < 0) return {0, 0, false};
        bMultiByte = true;
        i += n;
        // Hiragana and katakana give 3, CJK unified ideographs give 2, CJK punctuation and
        // full-width ASCII give 1, and half-width katakana give 1 to the total only; any other
        // code point gives nothing.
        if (cp >= 0x3041 && cp <= 0x30FF)
            AddDouble(score, kKana);
        else if (cp >= 0x4E00 && cp <= 0x9FFF)
            AddDouble(score, kKanji1);
        else if ((cp >= 0x3000 && cp <= 0x303F) || (cp >= 0xFF01 && cp <= 0xFF5E))
            AddDouble(score, kSymbol);
        else if (cp >= 0xFF61 && cp <= 0xFF9F)
            score.total += kHalfWidth;
    }
    // Pure ASCII is not counted as UTF-8 text.
    if (!bMultiByte) score.valid = false;
    return score;
}

Score ScoreEucText(std::string_view bytes) {
    Score score;
    bool bEightBit = false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const uchar c = static_cast<uchar>(bytes[i]);
        if (c < 0x80) continue;
        bEightBit = true;
        // Reads 0 past the end, which no check below accepts, so a lead byte cut off by the end
        // makes the text invalid.
        const auto byteAt = [&](std::size_t k) {
            return k < bytes.size() ? static_cast<uchar>(bytes[k]) : uchar{0};
        };
        const auto isEucByte = [](uchar b) { return b >= 0xA1 && b <= 0xFE; };
        if (c == 0x8E) {  // a half-width kana
            const uchar t = byteAt(i + 1);
            // 0x8E must be followed by a half-width kana byte, 0xA1-0xDF.
            if (t < 0xA1 || t > 0xDF) return {0, 0, false};
            // The prefix byte makes it as sure a sign as a kana of JIS X 0208.
            score.total += kKana;
            i += 1;
        } else if (c == 0x8F) {  // JIS X 0212
            // A three-byte JIS X 0212 character needs two bytes in 0xA1-0xFE; it adds no points
            // but keeps the text valid.
            if (!isEucByte(byteAt(i + 1)) || !isEucByte(byteAt(i + 2))) return {0, 0, false};
            i += 2;
        } else if (isEucByte(c) && isEucByte(byteAt(i + 1))) {
            // The row is the lead byte less 0xA0: a lead of 0xA4 is row 4, a kana worth 3.
            AddDouble(score, JisCharacterScore(c - 0xA0));
            i += 1;
        } else {
            // Any other 8-bit byte, such as 0x80, or a lead without a valid trail, rules EUC-JP
            // out.
            return {0, 0, false};
        }
    }
    if (!bEightBit) score.valid = false;
    return score;
}

Score ScoreSjisText(std::string_view bytes) {
    Score score;
    bool bEightBit = false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const uchar c = static_cast<uchar>(bytes[i]);
        if (c < 0x80) continue;
        bEightBit = true;
        // A single byte 0xA1-0xDF is a half-width kana: 1 point, to the total only.
        if (c >= 0xA1 && c <= 0xDF) {
            score.total += kHalfWidth;
            continue;
        }
        const bool bLead = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
        const uchar t = i + 1 < bytes.size() ? static_cast<uchar>(bytes[i + 1]) : uchar{0};
        // A lead must be 0x81-0x9F or 0xE0-0xFC, and a trail 0x40-0xFC other than 0x7F; the 0 read
        // past the end fails as a trail.
        if (!bLead || t < 0x40 || t == 0x7F || t > 0xFC) return {0, 0, false};
        // Each lead covers two rows, and a trail of 0x9F or more picks the even one. Example 0x88
        // 0x9F: pair 7, row 7*2+1+1 = 16, a level-1 kanji worth 2; leads from 0xF0 give rows past
        // 94.
        const int pair = c <= 0x9F ? c - 0x81 : c - 0xC1;
        AddDouble(score, JisCharacterScore(pair * 2 + 1 + (t >= 0x9F ? 1 : 0)));
        ++i;
    }
    if (!bEightBit) score.valid = false;
    return score;
}

Score ScoreOf(JapaneseCharset charset, std::string_view bytes) {
    switch (charset) {
    case JapaneseCharset::Iso2022Jp:
        return ScoreJisText(bytes);
    case JapaneseCharset::Utf8:
        return ScoreUtf8Text(bytes);
    case JapaneseCharset::EucJp:
        return ScoreEucText(bytes);
    case JapaneseCharset::ShiftJis:
        return ScoreSjisText(bytes);
    case JapaneseCharset::None:
        break;
    }
    return {0, 0, false};
}

// Maps an invalid score to kInvalid, so that callers can compare plain numbers.
int Total(const Score& score) { return score.valid ? score.total : kInvalid; }

// Only ESC followed by "$B", "$@", "(J" or "(I" counts here; "(B", which ScoreJisText accepts,
// does not.
bool HasJisDesignation(std::string_view bytes) {
    for (std::size_t i = bytes.find('\x1B'); i != std::string_view::npos;
         i = bytes.find('\x1B', i + 1)) {
        // substr is shorter near the end, so an ESC in the last two bytes matches nothing.
        const std::string_view seq = bytes.substr(i + 1, 2);
        if (seq == "$B" || seq == "$@" || seq == "(J" || seq == "(I") return true;
    }
    return false;
}

bool HasEightBit(std::string_view bytes) {
    return std::any_of(bytes.begin(), bytes.end(),
                       [](char c) { return static_cast<uchar>(c) >= 0x80; });
}

// Strips blanks and tabs and lowers ASCII letters only, so " Latin1 " compares as "latin1".
std::string Trimmed(std::string_view name) {
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    std::string lower(name);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

// US-ASCII and ISO-8859-1 under their usual names: the labels old posters put on anything.
bool IsCatchAllLabel(std::string_view label) {
    static constexpr std::array<std::string_view, 14> kNames = {
        "us-ascii", "ascii",      "us",       "ansi_x3.4-1968", "iso646-us",
        "iso-8859-1", "iso8859-1", "iso_8859-1", "latin1", "l1",
        "cp819", "ibm819", "windows-1252", "cp1252"};
    const std::string lower = Trimmed(label);
    return std::find(kNames.begin(), kNames.end(), lower) != kNames.end();
}

// Labels whose text may be read otherwise than they say: none, one no converter knows, the
// catch-all ones, and the Japanese ones and UTF-8.
bool IsGuessedLabel(std::string_view label) {
    // Checking the label against IsKnownCharset makes a name no converter reads count as guessed.
    return Trimmed(label).empty() || !IsKnownCharset(label) || IsCatchAllLabel(label) ||
           ParseJapaneseCharset(label) != JapaneseCharset::None;
}

// Whether iconv reads every byte of the text in the charset; nullopt when iconv does not know it.
std::optional<bool> IconvReads(std::string_view bytes, const std::string& charset) {
    // Opens a new descriptor on every call and closes it before returning.
    const iconv_t cd = iconv_open("UTF-8", charset.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string text(bytes);
    char* src = text.data();
    std::size_t left = text.size();
    char buffer[4096];
    bool bValid = true;
    while (left > 0) {
        char* dst = buffer;
        std::size_t room = sizeof buffer;
        // E2BIG only means the buffer is full, so the loop goes on with it emptied; any other
        // error, such as a bad or cut-off sequence, makes the text invalid.
        if (iconv(cd, &src, &left, &dst, &room) == static_cast<std::size_t>(-1) && errno != E2BIG) {
            bValid = false;
            break;
        }
    }
    iconv_close(cd);
    return bValid;
}

// The bytes are clearly Japanese text in the charset: enough to read them so under a catch-all
// label. A few half-width kana alone are not (an ISO-8859-1 "±" is one).
bool IsClearlyJapanese(JapaneseCharset charset, std::string_view bytes) {
    const Score score = ScoreOf(charset, bytes);
    if (!score.valid) return false;
    switch (charset) {
    case JapaneseCharset::Iso2022Jp:
    case JapaneseCharset::Utf8:
        return true;
    case JapaneseCharset::EucJp:
    case JapaneseCharset::ShiftJis:
        // Needs at least 6 points from double-byte characters: two kana or three level-1 kanji;
        // half-width kana never count. ISO-2022-JP and UTF-8 are enough once valid, because
        // validity already requires a designation or a multi-byte sequence.
        return score.doubleByte >= 2 * kKana;
    case JapaneseCharset::None:
        break;
    }
    return false;
}

}  // namespace

// None gives an empty view.
std::string_view JapaneseCharsetName(JapaneseCharset charset) {
    switch (charset) {
    case JapaneseCharset::Iso2022Jp:
        return "ISO-2022-JP";
    case JapaneseCharset::Utf8:
        return "UTF-8";
    case JapaneseCharset::EucJp:
        return "EUC-JP";
    case JapaneseCharset::ShiftJis:
        return "Shift_JIS";
    case JapaneseCharset::None:
        break;
    }
    return {};
}

JapaneseCharset ParseJapaneseCharset(std::string_view name) {
    const std::string lower = Trimmed(name);
    if (lower.empty()) return JapaneseCharset::None;
    // Only the exact name ISO-2022-JP matches; its numbered variants fall through to None.
    if (IsIso2022JpCharset(lower)) return JapaneseCharset::Iso2022Jp;
    if (IsUtf8Charset(lower) || lower == "csutf8") return JapaneseCharset::Utf8;
    if (lower == "euc-jp" || lower == "eucjp" || lower == "x-euc-jp" || lower == "ujis" ||
        lower == "cseucpkdfmtjapanese")
        return JapaneseCharset::EucJp;
    if (lower == "shift_jis" || lower == "shift-jis" || lower == "sjis" || lower == "x-sjis" ||
        lower == "ms_kanji" || lower == "csshiftjis" || lower == "windows-31j" ||
        lower == "cswindows31j" || lower == "cp932" || lower == "ms932" || lower == "x-ms-cp932")
        return JapaneseCharset::ShiftJis;
    return JapaneseCharset::None;
}

int ScoreIso2022Jp(std::string_view bytes) { return Total(ScoreJisText(bytes)); }
int ScoreUtf8(std::string_view bytes) { return Total(ScoreUtf8Text(bytes)); }
int ScoreEucJp(std::string_view bytes) { return Total(ScoreEucText(bytes)); }
int ScoreShiftJis(std::string_view bytes) { return Total(ScoreSjisText(bytes)); }

bool NeedsGuess(std::string_view bytes) { return HasEightBit(bytes) || HasJisDesignation(bytes); }

JapaneseCharset GuessJapaneseCharset(std::string_view bytes) {
    // A designation decides before the 8-bit bytes are looked at, so a text with both still comes
    // back as ISO-2022-JP.
    if (HasJisDesignation(bytes)) return JapaneseCharset::Iso2022Jp;
    if (!HasEightBit(bytes)) return JapaneseCharset::None;
    // In the order that wins a tie.
    static constexpr JapaneseCharset kOrder[] = {JapaneseCharset::Utf8, JapaneseCharset::ShiftJis,
                                                 JapaneseCharset::EucJp};
    JapaneseCharset best = JapaneseCharset::None;
    int bestScore = kInvalid;
    // Only a strictly greater score wins, so a tie keeps the earlier charset in kOrder; when all
    // three are invalid, None comes back.
    for (JapaneseCharset charset : kOrder) {
        const int score = Total(ScoreOf(charset, bytes));
        if (score > bestScore) {
            best = charset;
            bestScore = score;
        }
    }
    return best;
}

bool IsValidInCharset(std::string_view bytes, std::string_view charset) {
    switch (ParseJapaneseCharset(charset)) {
    case JapaneseCharset::Iso2022Jp:
        // Only 8-bit bytes are checked; no designation is needed here.
        return !HasEightBit(bytes);
    case JapaneseCharset::Utf8:
        return !HasEightBit(bytes) || ScoreUtf8Text(bytes).valid;
    case JapaneseCharset::EucJp:
        return !HasEightBit(bytes) || ScoreEucText(bytes).valid;
    case JapaneseCharset::ShiftJis:
        return !HasEightBit(bytes) || ScoreSjisText(bytes).valid;
    case JapaneseCharset::None:
        break;
    }
    // For other names an unknown label is false, the two ASCII names hold only 7-bit text, and
    // iconv tries the trimmed, lowered name.
    if (!IsKnownCharset(charset)) return false;
    const std::string lower = Trimmed(charset);
    if (lower == "us-ascii" || lower == "ascii") return !HasEightBit(bytes);
    // A name the programs know under an alias iconv does not: taken as possible.
    return IconvReads(bytes, lower).value_or(true);
}

std::string ChooseBodyCharset(std::string_view label, std::string_view bytes,
                              JapaneseCharset groupCharset) {
    // The label is returned as it came when there is nothing to guess (7-bit bytes without
    // designations) or the label is not a guessed one.
    if (!NeedsGuess(bytes) || !IsGuessedLabel(label)) return std::string(label);
    const bool bCatchAll = IsCatchAllLabel(label);
    // Only a Japanese or UTF-8 label can stand here, since IsValidInCharset refuses unknown names
    // and catch-all labels are excluded.
    const bool bLabelStands = !Trimmed(label).empty() && !bCatchAll &&
                              IsValidInCharset(bytes, label);
    if (bLabelStands) return std::string(label);
    // The group's charset first, where the bytes can be in it.
    const bool bGroupFits = groupCharset != JapaneseCharset::None &&
                            IsValidInCharset(bytes, JapaneseCharsetName(groupCharset));
    // Under a catch-all label that reads the bytes, the group's charset or a guess replaces it
    // only when the bytes fit or are clearly Japanese.
    if (bCatchAll && IsValidInCharset(bytes, label)) {
        // Under a catch-all label only what is clearly Japanese is read otherwise.
        if (bGroupFits) return std::string(JapaneseCharsetName(groupCharset));
        const JapaneseCharset guess = GuessJapaneseCharset(bytes);
        return guess != JapaneseCharset::None && IsClearlyJapanese(guess, bytes)
                   ? std::string(JapaneseCharsetName(guess))
                   : std::string(label);
    }
    // The label does not read the bytes: the group's charset if it fits, otherwise any guess, and
    // the label only when the guess is None.
    if (bGroupFits) return std::string(JapaneseCharsetName(groupCharset));
    const JapaneseCharset guess = GuessJapaneseCharset(bytes);
    return guess != JapaneseCharset::None ? std::string(JapaneseCharsetName(guess))
                                          : std::string(label);
}

std::string ChooseHeaderCharset(std::string_view line, JapaneseCharset groupCharset) {
    // The lines without ISO-2022-JP designations: those are the ISO-2022-JP reader's.
    std::string bytes;
    // Splits at LF and keeps only the lines without designations, each joined back with an LF.
    for (std::size_t start = 0; start < line.size();) {
        std::size_t end = line.find('\n', start);
        if (end == std::string_view::npos) end = line.size();
        const std::string_view one = line.substr(start, end - start);
        if (!HasJisDesignation(one)) {
            bytes += one;
            bytes += '\n';
        }
        start = end + 1;
    }
    // An empty result means no charset is to be applied to the line.
    if (!HasEightBit(bytes)) return {};
    const JapaneseCharset charset =
        groupCharset != JapaneseCharset::None &&
                IsValidInCharset(bytes, JapaneseCharsetName(groupCharset))
            ? groupCharset
            : GuessJapaneseCharset(bytes);
    // Only UTF-8 and EUC-JP are named; a Shift_JIS or None result also gives an empty string.
    if (charset == JapaneseCharset::Utf8 || charset == JapaneseCharset::EucJp)
        return std::string(JapaneseCharsetName(charset));
    return {};
}

CBodyCharsetChoice::CBodyCharsetChoice(std::string_view label, JapaneseCharset groupCharset)
    : m_strLabel(label), m_strCharset(label), m_groupCharset(groupCharset) {
    // A label that is not guessed is final from the start, and Take then passes every line.
    m_bChosen = !IsGuessedLabel(label);
    // A strong label is non-empty, known and not catch-all; lines it reads pass without being
    // held.
    m_bStrongLabel =
        !Trimmed(label).empty() && IsKnownCharset(label) && !IsCatchAllLabel(label);
}

bool CBodyCharsetChoice::Take(const std::string& line) {
    // True means the line can be used now under the current charset; false means Take kept it.
    if (m_bChosen) return true;
    // A line no Japanese charset reads either has nothing for a guess to go on.
    if (m_held.empty() &&
        (!NeedsGuess(line) || (m_bStrongLabel && IsValidInCharset(line, m_strLabel)) ||
         GuessJapaneseCharset(line) == JapaneseCharset::None))
        return true;
    // Once one line is held, every later line is held too, so the order is kept; before that, a
    // line passes when it has nothing to guess from, the strong label reads it, or no Japanese
    // charset reads it.
    m_held.push_back(line);
    // Counts the LF that TakeHeld adds after each line, so m_nHeld matches the joined size that is
    // reserved.
    m_nHeld += line.size() + 1;
    // m_bReady is set on a designation (unless the label is strong) or once kMaxHeld bytes are
    // held; Take never makes the choice itself.
    if ((!m_bStrongLabel && HasJisDesignation(line)) || m_nHeld >= kMaxHeld) m_bReady = true;
    return false;
}

std::vector<std::string> CBodyCharsetChoice::TakeHeld() {
    std::string bytes;
    bytes.reserve(m_nHeld);
    for (const std::string& line : m_held) {
        bytes += line;
        bytes += '\n';
    }
    // The choice is made on all held lines joined with LFs; after it, Take passes every line.
    m_strCharset = ChooseBodyCharset(m_strLabel, bytes, m_groupCharset);
    m_bChosen = true;
    m_bReady = false;
    m_nHeld = 0;
    // The held lines are moved out and the list cleared, leaving the object with nothing held.
    std::vector<std::string> held = std::move(m_held);
    m_held.clear();
    return held;
}

}  // namespace textcodec
