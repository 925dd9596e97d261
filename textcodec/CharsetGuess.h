#pragma once
// The charset of Japanese text that came without one, or with one its bytes cannot be in: the
// bytes are scored as ISO-2022-JP, UTF-8, EUC-JP and Shift_JIS, and the one owner of the choice
// between the label a text carries and what its bytes say is here.
//
// The rule:
// - Text of ASCII bytes only (no ESC designation, no 8-bit byte) gets no guess: its label stays.
// - A label of a charset the programs know other than the Japanese ones (ISO-2022-JP, EUC-JP,
//   Shift_JIS), UTF-8, US-ASCII and ISO-8859-1 stands as it is: the guess reads Japanese only.
// - A label the bytes are valid in wins (an EUC-JP text labelled Shift_JIS is read as Shift_JIS,
//   since the label is possible), except US-ASCII and ISO-8859-1 (with their aliases and
//   windows-1252), which old posters put on anything: under those, bytes that are clearly
//   Japanese (JIS escape designations, or 8-bit bytes valid in one of the Japanese charsets with
//   a score above zero) are read as what they are.
// - No label, a label no converter knows, or one the bytes are not valid in: the guess, when the
//   bytes are valid in some Japanese charset; the label otherwise (as before).
// - A group's charset (a reader's setting, JapaneseCharset other than None) takes the place of
//   the guess wherever a guess would be made, for bytes that can be in it (a group's Shift_JIS
//   and UTF-8 posters still read right in a group set to EUC-JP).
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace textcodec {

enum class JapaneseCharset { None, Iso2022Jp, Utf8, EucJp, ShiftJis };

// "ISO-2022-JP", "UTF-8", "EUC-JP", "Shift_JIS"; empty for None.
std::string_view JapaneseCharsetName(JapaneseCharset charset);
// The charset a name (one of the names above, any case, or a usual alias) stands for; None when
// it stands for none of them.
JapaneseCharset ParseJapaneseCharset(std::string_view name);

// Scores: how Japanese the bytes read in one charset; kInvalid when they cannot be in it. Kana
// weigh most, then the kanji of JIS level 1 and the symbols; characters outside JIS X 0208 (user
// defined and vendor rows) count against.
inline constexpr int kInvalid = -1000000;
int ScoreIso2022Jp(std::string_view bytes);
int ScoreUtf8(std::string_view bytes);
int ScoreEucJp(std::string_view bytes);
int ScoreShiftJis(std::string_view bytes);

// The bytes hold an 8-bit byte, or an ISO-2022-JP designation (ESC $ @, ESC $ B, ESC ( J,
// ESC ( I): something for a guess to read.
bool NeedsGuess(std::string_view bytes);

// The Japanese charset the bytes read best in; None for ASCII-only bytes and for bytes no
// Japanese charset can hold. ISO-2022-JP designations win (the 8-bit bytes beside them are
// Shift-JIS half-width kana, as the ISO-2022-JP reader keeps them); then the best score, a tie
// going to UTF-8, then Shift_JIS, then EUC-JP. A tie between the last two is a run of kanji of
// EUC-JP that reads as as many half-width kana in Shift_JIS (about two kanji in three do): a
// text with kana in it is never such a tie, and for a group that posts kanji-only subjects in
// EUC-JP the reader sets the group's charset.
JapaneseCharset GuessJapaneseCharset(std::string_view bytes);

// Whether the bytes can be text in the charset (a name iconv or the programs know). False for a
// charset no converter knows.
bool IsValidInCharset(std::string_view bytes, std::string_view charset);

// The charset to read a body in: its label (the charset parameter, empty without one) or, as the
// rule above says, the guessed (or the group's) charset's name.
std::string ChooseBodyCharset(std::string_view label, std::string_view bytes,
                              JapaneseCharset groupCharset = JapaneseCharset::None);

// The charset to read the raw 8-bit bytes of a header in (one line, or the lines of a whole
// header, each ended by LF), outside its encoded words: empty when the lines are to stay as they
// are (no 8-bit byte, or the bytes read best as Shift-JIS, the programs' own text); otherwise
// "UTF-8" or "EUC-JP" (the group's charset when one is set and the bytes can be in it, the guess
// otherwise). ISO-2022-JP
// escapes are left to the ISO-2022-JP reader every header line goes through: the guess reads
// the lines without them.
std::string ChooseHeaderCharset(std::string_view line,
                                JapaneseCharset groupCharset = JapaneseCharset::None);

// The charset of one 7bit or 8bit text body chosen as its lines come: a line that needs no guess
// (ASCII only, valid in a label that stands on its own, or one no Japanese charset reads) goes
// out at once in Charset(); from the
// first that needs one the lines are held until the body ends, a JIS escape designation decides
// it (without a label of its own), or kMaxHeld bytes came; TakeHeld then chooses the charset
// (ChooseBodyCharset) over the held lines and gives them back, to be read in it. After that every
// line goes out at once.
class CBodyCharsetChoice {
public:
    static constexpr std::size_t kMaxHeld = 1 << 20;

    CBodyCharsetChoice(std::string_view label, JapaneseCharset groupCharset);
    // The label until the choice is made.
    const std::string& Charset() const { return m_strCharset; }
    // True when the line goes out now; false when it is held.
    bool Take(const std::string& line);
    // Held lines wait that can be chosen for now (Take returned false and the choice need not
    // wait for the body's end).
    bool ReadyToChoose() const { return m_bReady; }
    bool IsHolding() const { return !m_held.empty(); }
    // Chooses the charset over the held lines and gives them back (in order).
    std::vector<std::string> TakeHeld();

private:
    std::string m_strLabel, m_strCharset;
    JapaneseCharset m_groupCharset;
    bool m_bChosen = false;
    bool m_bStrongLabel = false;  // a label valid lines keep
    bool m_bReady = false;
    std::vector<std::string> m_held;
    std::size_t m_nHeld = 0;
};

}  // namespace textcodec
