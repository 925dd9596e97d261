/*
 * Turns the bytes of a UTF-8 body that come in pieces into Shift-JIS lines. Add puts the held
 * start of a cut sequence in front of the new bytes, converts what is whole and keeps the cut tail
 * for the next call; CutSjisLines then splits the result at line ends. Finish decodes the base64
 * left over and flushes the held bytes.
 */
#include "textcodec/Utf8Body.h"

#include "textcodec/Codec.h"
#include "textcodec/Utf8.h"

namespace textcodec {

void CutSjisLines(std::string_view sjis, std::string& line, bool& afterCr, std::size_t maxLine,
                  std::vector<std::string>& lines) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < sjis.size(); ++i) {
        if (sjis[i] != '\r' && sjis[i] != '\n') continue;
        // An LF right after a CR that ended the previous line, even in an earlier piece, completes
        // a CR LF pair and ends no second, empty line.
        const bool bPairEnd = sjis[i] == '\n' && afterCr && i == start;
        afterCr = sjis[i] == '\r';
        if (!bPairEnd) {
            lines.push_back(line.append(sjis, start, i - start));
            line.clear();
        }
        start = i + 1;
    }
    if (start < sjis.size()) {
        afterCr = false;
        line.append(sjis, start, std::string::npos);
    }
    if (line.size() > maxLine) {
        lines.push_back(std::move(line));
        line.clear();
    }
}

void CUtf8BodyText::AddBase64(std::string_view line, std::vector<std::string>& lines) {
    std::string utf8;
    Base64DecodePieceTo(line, m_strBase64, utf8);
    Add(utf8, lines);
}

void CUtf8BodyText::Add(std::string_view utf8, std::vector<std::string>& lines) {
    std::size_t nHeld = 0;
    const std::string sjis = Utf8ToSjis(m_strHeld.append(utf8), &nHeld);
    // Keeps only the last nHeld bytes, the cut sequence Utf8ToSjis left out; with nHeld 0 the
    // buffer is emptied.
    m_strHeld.erase(0, m_strHeld.size() - nHeld);
    CutSjisLines(sjis, m_strLine, m_bAfterCr, kMaxLine, lines);
}

void CUtf8BodyText::Finish(std::vector<std::string>& lines) {
    std::string rest;
    Base64DecodeTo(m_strBase64, rest);
    m_strBase64.clear();
    Add(rest, lines);
    // Without pnHeld, a sequence still cut off here becomes "?" marks.
    m_strLine += Utf8ToSjis(m_strHeld);
    if (!m_strLine.empty()) lines.push_back(std::move(m_strLine));
    *this = CUtf8BodyText();
}

}  // namespace textcodec
