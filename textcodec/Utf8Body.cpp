#include "textcodec/Utf8Body.h"

#include "textcodec/Codec.h"
#include "textcodec/Utf8.h"

namespace textcodec {

void CUtf8BodyText::AddBase64(std::string_view line, std::vector<std::string>& lines) {
    std::string utf8;
    Base64DecodePieceTo(line, m_strBase64, utf8);
    Add(utf8, lines);
}

void CUtf8BodyText::Add(std::string_view utf8, std::vector<std::string>& lines) {
    // CR and LF are never part of a Shift-JIS character: the converted text is cut at them.
    std::size_t nHeld = 0;
    const std::string sjis = Utf8ToSjis(m_strHeld.append(utf8), &nHeld);
    m_strHeld.erase(0, m_strHeld.size() - nHeld);
    std::size_t start = 0;
    for (std::size_t i = 0; i < sjis.size(); ++i) {
        if (sjis[i] != '\r' && sjis[i] != '\n') continue;
        const bool bPairEnd = sjis[i] == '\n' && m_bAfterCr && i == start;
        m_bAfterCr = sjis[i] == '\r';
        if (!bPairEnd) {
            lines.push_back(m_strLine.append(sjis, start, i - start));
            m_strLine.clear();
        }
        start = i + 1;
    }
    if (start < sjis.size()) {
        m_bAfterCr = false;
        m_strLine.append(sjis, start, std::string::npos);
    }
    if (m_strLine.size() > kMaxLine) {
        lines.push_back(std::move(m_strLine));
        m_strLine.clear();
    }
}

void CUtf8BodyText::Finish(std::vector<std::string>& lines) {
    std::string rest;
    Base64DecodeTo(m_strBase64, rest);
    m_strBase64.clear();
    Add(rest, lines);
    m_strLine += Utf8ToSjis(m_strHeld);
    if (!m_strLine.empty()) lines.push_back(std::move(m_strLine));
    *this = CUtf8BodyText();
}

}  // namespace textcodec
