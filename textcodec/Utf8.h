#pragma once
// UTF-8 text (encoded words and bodies in charset UTF-8) turned into the programs' Shift-JIS
// (code page 932).
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace textcodec {

// Whether encoded words and text bodies in UTF-8 are decoded: on unless a setting turns it off.
// Off, they stay as the prefix lists leave them.
enum class Utf8Decoding { On, Off };

// The geta mark 〓 in Shift-JIS: what a character that code page 932 cannot hold becomes.
inline constexpr char kGetaSjis[] = "\x81\xAC";

// The UTF-8 text (up to its first zero byte) in Shift-JIS. A character code page 932 cannot hold
// becomes the geta mark; a byte that does not belong to a UTF-8 sequence becomes "?"; a byte-order
// mark is dropped. The result is never longer than the text, and every character of it is whole.
// With pnHeld given, a sequence cut off by the end of the text is left out and its length stored
// there, for the caller to put in front of the text that continues it; without it, such a
// sequence becomes "?" marks.
std::string Utf8ToSjis(std::string_view utf8, std::size_t* pnHeld = nullptr);

// The Shift-JIS text in UTF-8, for what must go out in UTF-8 (a login). A byte that does not
// begin a code page 932 character becomes "?".
std::string SjisToUtf8(std::string_view sjis);

// The charset parameter names UTF-8 ("utf-8" or "utf8", any case).
bool IsUtf8Charset(std::string_view charset);

// The line ends (white space aside) in a UTF-8 encoded word whose last character is cut off.
bool EndsInCutUtf8Word(std::string_view line);
// The line continues a folded header (a blank or TAB first) with a UTF-8 encoded word.
bool ContinuesWithUtf8Word(std::string_view line);

// Programs that fold a long UTF-8 header often cut a character between two encoded words on two
// lines. Decoded line by line, each piece would show as "?"; so a line that ends in such a cut is
// held back and joined with the next line when that continues the header with the word holding
// the rest of the character (the white space between two encoded words goes when they are
// decoded). Every other line passes as it is, in order. Off, every line passes.
//
//   join.Take(line, decode);  // for each line read
//   join.End(decode);         // at the end of the header or message
class CUtf8FoldJoin {
public:
    // The longest line held back: a longer one passes as it is.
    static constexpr std::size_t kMaxHeld = 16384;

    explicit CUtf8FoldJoin(Utf8Decoding utf8) : m_bOn(utf8 == Utf8Decoding::On) {}

    // Calls emit(const std::string&) for each line ready: none, one or two.
    template <class Emit>
    void Take(const std::string& line, Emit&& emit) {
        if (m_bHeld) {
            m_bHeld = false;
            if (ContinuesWithUtf8Word(line)) {
                m_strHeld += line;  // the joined line may end in a cut again
                if (Holds(m_strHeld))
                    m_bHeld = true;
                else
                    emit(std::as_const(m_strHeld));
                return;
            }
            emit(std::as_const(m_strHeld));
        }
        if (Holds(line)) {
            m_strHeld = line;
            m_bHeld = true;
            return;
        }
        emit(line);
    }
    // The line held back, if any, goes now.
    template <class Emit>
    void End(Emit&& emit) {
        if (!m_bHeld) return;
        m_bHeld = false;
        emit(std::as_const(m_strHeld));
    }

private:
    bool Holds(std::string_view line) const {
        return m_bOn && line.size() <= kMaxHeld && EndsInCutUtf8Word(line);
    }

    bool m_bOn;
    bool m_bHeld = false;
    std::string m_strHeld;
};

}  // namespace textcodec
