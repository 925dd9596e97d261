#pragma once
// The unfolding of header lines, one owner for both programs: how the continuation line of a
// folded header joins the value before it, and the join of lines folded inside a character of an
// encoded word.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "textcodec/Utf8.h"

namespace textcodec {

// How a folded header's continuation joins its value.
enum class FoldRule {
    // Text (Subject, From, ...), decoded to Shift-JIS: a fold on a TAB becomes one blank between
    // plain words (RFC 5322: "demonstration" TAB "12345" reads "demonstration 12345") and nothing
    // inside Japanese text that goes on across it (an 8-bit character on both sides); a fold on a
    // blank keeps its white space as it stands. A continuation whose white space the decoder has
    // already dropped (between two encoded words, RFC 2047) is joined as it is.
    Text,
    // A list of ids (References): a TAB becomes one blank, a blank stays; ids never run together.
    List,
    // MIME parameters (Content-Type, ...): a TAB is dropped, a blank stays, as mail and news
    // programs fold long parameters such as a boundary.
    Parameter,
};

// What joins value for the continuation line (it begins with its blank or TAB, unless the decoder
// dropped them).
std::string UnfoldTail(std::string_view value, std::string_view continuation, FoldRule rule);

// The line ends (white space aside) in an encoded word whose last character is cut off: UTF-8
// words when utf8 is on, and words of every other multi-byte charset iconv knows.
bool EndsInCutWord(std::string_view line, Utf8Decoding utf8);
// The line continues a folded header (a blank or TAB first) with an encoded word.
bool ContinuesWithWord(std::string_view line);

// Programs that fold a long header often cut a character between two encoded words on two lines
// (UTF-8, Shift_JIS, EUC-JP, ...). Decoded line by line, each piece would show as "?"; so a line
// that ends in such a cut is held back and joined with the next line when that continues the
// header with an encoded word (the white space between two encoded words goes when they are
// decoded, and adjacent words of one charset are decoded together). Every other line passes as
// it is, in order.
//
//   join.Take(line, decode);  // for each line read
//   join.End(decode);         // at the end of the header or message
class CHeaderFoldJoin {
public:
    // The longest line held back: a longer one passes as it is.
    static constexpr std::size_t kMaxHeld = 16384;

    explicit CHeaderFoldJoin(Utf8Decoding utf8) : m_utf8(utf8) {}

    // Calls emit(const std::string&) for each line ready: none, one or two.
    template <class Emit>
    void Take(const std::string& line, Emit&& emit) {
        if (m_bHeld) {
            m_bHeld = false;
            if (ContinuesWithWord(line)) {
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
        return line.size() <= kMaxHeld && EndsInCutWord(line, m_utf8);
    }

    Utf8Decoding m_utf8;
    bool m_bHeld = false;
    std::string m_strHeld;
};

}  // namespace textcodec
