/*
 * Collects one article's header lines, holding them until the header ends or kMaxHeld bytes pile
 * up, then chooses one charset for their raw 8-bit bytes and decodes each line. Each decoded line
 * either starts a known header, which replaces that field's value, or continues the current one,
 * extending it up to the field's size. Any other header resets the state, so its continuations are
 * ignored. Feed may be called many times, then End once; Record and LastReference read what was
 * stored.
 */
#include "kestro/nntp/HeaderLineParser.h"

#include <strings.h>

#include <algorithm>

#include "kestro/store/CDbAccess.h"
#include "kestro/store/HideRules.h"
#include "textcodec/CTextConverter.h"
#include "textcodec/Charset.h"

namespace nntp {

namespace {

// text + tail, cut so the result holds at most size bytes and ends on a character boundary.
void AppendCut(std::string& text, const std::string& tail, std::size_t size) {
    // Once the text is full nothing is added; otherwise only the room left is offered to
    // CutToFieldSize.
    if (text.size() >= size) return;
    text += store::CutToFieldSize(tail, size - text.size());
}

}  // namespace

void CHeaderLineParser::Feed(const std::string& received) {
    // m_join hands each finished line to Hold and may keep a partial one across calls.
    m_join.Take(received, [this](const std::string& line) { Hold(line); });
}

void CHeaderLineParser::End() {
    m_join.End([this](const std::string& line) { Hold(line); });
    Flush();
}

void CHeaderLineParser::Hold(const std::string& line) {
    m_held.push_back(line);
    // The +1 counts the newline Flush adds back, so m_nHeld matches the bytes the charset choice
    // sees.
    m_nHeld += line.size() + 1;
    if (m_nHeld >= kMaxHeld) Flush();
}

void CHeaderLineParser::Flush() {
    // A flush of only ASCII bytes leaves m_bCharsetChosen false, so the next flush chooses again.
    // For example, 1 MB of ASCII is flushed, then a batch with an 8-bit Subject arrives: the
    // choice is made from that second batch alone.
    if (!m_bCharsetChosen) {
        std::string bytes;
        for (const std::string& line : m_held) bytes += line + '\n';
        m_strCharset = textcodec::ChooseHeaderCharset(bytes, m_groupCharset);
        // A UTF-8 choice is dropped while UTF-8 decoding is off, so the raw bytes pass on
        // unconverted.
        if (textcodec::IsUtf8Charset(m_strCharset) && m_utf8 == textcodec::Utf8Decoding::Off)
            m_strCharset.clear();
        // A header of ASCII lines so far chooses again with the lines after them.
        m_bCharsetChosen = std::any_of(bytes.begin(), bytes.end(),
                                       [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    }
    // Moved out and reset before feeding, so the buffer starts empty for later lines.
    std::vector<std::string> held = std::move(m_held);
    m_held.clear();
    m_nHeld = 0;
    for (const std::string& line : held) FeedLine(line);
}

void CHeaderLineParser::FeedLine(const std::string& received) {
    // A leading tab or space marks a fold; an empty line never does.
    const bool bContinuation = !received.empty() && (received[0] == '\t' || received[0] == ' ');
    // A fold between two encoded words goes with the white space around it.
    std::string raw;
    if (!m_strCharset.empty())
        textcodec::CharsetToSjis(received, m_strCharset, raw);
    else
        raw = received;
    std::string line = CTextConverter::JisToSjis(CTextConverter::DecodeHeaderWords(
        raw, bContinuation && m_bEndsInWord, m_bEndsInWord, m_utf8));
    // A zero byte (received, or encoded in a word) is dropped; the rest of the value is kept.
    std::erase(line, '\0');
    if (m_bKeepLines) KeepLine(line, bContinuation);
    if (bContinuation) {
        // A continuation, joined as textcodec::UnfoldTail says; References are a list of ids,
        // which must stay apart.
        std::string* value = Current();
        // A continuation with no current header, as after an unlisted one, ends here after
        // KeepLine has taken it.
        if (!value) return;
        const std::string tail = textcodec::UnfoldTail(
            *value, line,
            m_state == State::References ? textcodec::FoldRule::List : textcodec::FoldRule::Text);
        // Text past the limit is dropped without error.
        AppendCut(*value, tail, m_state == State::References ? kReferencesSize - 1 : kValueSize);
        return;
    }
    // Every new header line ends the previous one, so continuations of headers not listed below go
    // nowhere.
    m_state = State::None;
    // Each length counts the name with its colon, such as 13 for "Content-Type:"; matching ignores
    // case, so "subject:" also fits.
    static constexpr struct {
        const char* name;
        std::size_t length;
        State state;
    } kNames[] = {
        {"Content-Type:", 13, State::ContentType},
        {"Message-ID:", 11, State::MessageId},
        {"References:", 11, State::References},
        {"Subject:", 8, State::Subject},
        {"From:", 5, State::From},
        {"Date:", 5, State::Date},
    };
    for (const auto& header : kNames) {
        if (line.size() < header.length ||
            strncasecmp(line.c_str(), header.name, header.length) != 0)
            continue;
        m_state = header.state;
        // The value begins two characters after the colon.
        const std::string value =
            line.size() > header.length + 1 ? line.substr(header.length + 1) : std::string();
        // Not null here, since m_state was just set to a listed header; a repeated header clears
        // the earlier value, so the last one wins.
        std::string* target = Current();
        target->clear();
        AppendCut(*target, value, m_state == State::References ? kReferencesSize - 1 : kValueSize);
        return;
    }
}

void CHeaderLineParser::KeepLine(const std::string& line, bool bContinuation) {
    if (!bContinuation) {
        // Beyond kMaxKeptLines, new lines are not kept, yet their continuations still extend the
        // last kept line.
        if (m_lines.size() < kMaxKeptLines)
            m_lines.push_back(store::CutToFieldSize(line, store::kMaxMatchedLength));
    } else if (!m_lines.empty()) {
        // The fold's first character is dropped: "Subject: a" then "\tb" gives "Subject: ab".
        AppendCut(m_lines.back(), line.substr(1), store::kMaxMatchedLength);
    }
}

std::string* CHeaderLineParser::Current() {
    switch (m_state) {
    case State::None:
        return nullptr;
    case State::From:
        return &m_values.strFrom;
    case State::Subject:
        return &m_values.strSubject;
    case State::Date:
        return &m_values.strDate;
    case State::References:
        return &m_values.strReferences;
    case State::MessageId:
        return &m_values.strMessageId;
    case State::ContentType:
        return &m_values.strContentType;
    }
    // Reached only if m_state holds a value outside the enum.
    return nullptr;
}

HeaderRecord CHeaderLineParser::Record(long number) const {
    HeaderRecord rec;
    rec.Num = std::to_string(number);
    rec.MESID = m_values.strMessageId;
    rec.FROM = m_values.strFrom;
    rec.SUB = m_values.strSubject;
    rec.DATE = m_values.strDate;
    rec.MEDIA = m_values.strContentType;
    rec.REF = LastReference();
    return rec;
}

std::string CHeaderLineParser::LastReference() const {
    const std::string& refs = m_values.strReferences;
    // "<a@x> <b@y>" gives "<b@y>"; a trailing blank gives an empty REF.
    const std::size_t blank = refs.rfind(' ');
    return store::CutToFieldSize(blank == std::string::npos ? refs : refs.substr(blank + 1));
}

}  // namespace nntp
