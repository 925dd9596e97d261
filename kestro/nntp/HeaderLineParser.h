#pragma once
// The header lines of one article, as a HEAD reply brings them, turned into the values the header
// database stores.
#include <cstddef>
#include <string>
#include <vector>

#include "kestro/store/HeaderDb.h"
#include "textcodec/CharsetGuess.h"
#include "textcodec/Unfold.h"
#include "textcodec/Utf8.h"

namespace nntp {

// The values taken from one article's header lines.
struct HeaderValues {
    std::string strMessageId, strFrom, strSubject, strDate, strContentType;
    std::string strReferences;  // at most kReferencesSize - 1 bytes
};

// Turns the header lines of one article, as received, into HeaderValues: each line decoded
// (raw 8-bit bytes in the charset chosen for them, encoded words, then ISO-2022-JP to Shift-JIS), continuation lines joined to the header they
// continue, a later header of a name replacing an earlier one.
class CHeaderLineParser {
public:
    static constexpr std::size_t kReferencesSize = 8192;
    // Longest value kept of any other header (more than any use of it needs).
    static constexpr std::size_t kValueSize = 8192;
    static constexpr std::size_t kMaxHeld = 1 << 20;

    // groupCharset: the reader's charset for the group, read in place of the guess for raw 8-bit
    // bytes outside encoded words (textcodec::ChooseHeaderCharset).
    explicit CHeaderLineParser(
        textcodec::Utf8Decoding utf8 = textcodec::Utf8Decoding::On,
        textcodec::JapaneseCharset groupCharset = textcodec::JapaneseCharset::None)
        : m_utf8(utf8), m_groupCharset(groupCharset), m_join(utf8) {}

    // The lines are held until the header is complete (or kMaxHeld bytes came): the charset of
    // their raw 8-bit bytes is chosen over the whole header (textcodec::ChooseHeaderCharset), a
    // kanji-only From read together with a Subject that has kana.
    void Feed(const std::string& received);
    // The header is complete (call before reading the values): a line held back for the
    // continuation that would complete its last character is taken as it is.
    void End();
    const HeaderValues& Values() const { return m_values; }
    // The values of the lines fed so far, before End.
    const HeaderValues& Values() {
        Flush();
        return m_values;
    }
    // "REF": the text after the last blank of References (all of it when it has none), cut to
    // a field.
    std::string LastReference() const;
    // The row the header update stores for article number.
    HeaderRecord Record(long number) const;
    // Keeps every decoded header line ("Name: value", continuations joined) for Lines().
    void KeepLines() { m_bKeepLines = true; }
    const std::vector<std::string>& Lines() const { return m_lines; }

private:
    enum class State { None, From, Subject, Date, References, MessageId, ContentType };
    void Hold(const std::string& line);
    // The held lines, read in the charset chosen for them.
    void Flush();
    void FeedLine(const std::string& received);
    void KeepLine(const std::string& line, bool bContinuation);
    static constexpr std::size_t kMaxKeptLines = 256;
    std::string* Current();
    textcodec::Utf8Decoding m_utf8;
    textcodec::JapaneseCharset m_groupCharset;
    textcodec::CHeaderFoldJoin m_join;
    std::vector<std::string> m_held;
    std::size_t m_nHeld = 0;
    std::string m_strCharset;  // of the raw 8-bit bytes, once chosen
    bool m_bCharsetChosen = false;
    HeaderValues m_values;
    State m_state = State::None;
    bool m_bEndsInWord = false;  // the last line ended with an encoded word
    bool m_bKeepLines = false;
    std::vector<std::string> m_lines;
};

}  // namespace nntp
