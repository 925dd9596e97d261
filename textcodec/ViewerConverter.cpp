/*
 * Gives the viewer its static text operations by passing each to the shared textcodec functions;
 * only the encoded-word rules and the line buffer are the viewer's own.
 */
#include "textcodec/ViewerConverter.h"

#include <array>

#include "textcodec/Codec.h"

namespace viewer {
namespace {

// Header words go through the unchecked quoted-printable decoder; the second field tells whether
// UTF-8 words are decoded too, and DecodeHeaderWords picks one of these two by its utf8 argument.
constexpr textcodec::WordRules kRules{textcodec::QpDecodeUncheckedTo, false};
constexpr textcodec::WordRules kRulesUtf8{textcodec::QpDecodeUncheckedTo, true};

}  // namespace

bool CTextConverter::IsLeadByte(unsigned char b) { return textcodec::IsLeadByte(b); }

void CTextConverter::JisPairToSjis(unsigned char& c1, unsigned char& c2) {
    textcodec::JisPairToSjis(c1, c2);
}

std::string CTextConverter::JisToSjis(std::string_view text) { return textcodec::JisToSjis(text); }

const char* CTextConverter::ReadLine(CFile& file) {
    // The buffer is static, so every call, from any thread, writes into the same kLineBufferSize
    // bytes.
    static char line[kLineBufferSize];
    return textcodec::ReadLine(file, line, sizeof line);
}

bool CTextConverter::ReadWholeLine(CFile& file, std::string& line) {
    return textcodec::ReadWholeLine(file, line);
}

std::string CTextConverter::Base64Decode(std::string_view text) {
    std::string out;
    textcodec::Base64DecodeTo(text, out);
    return out;
}

std::string CTextConverter::QpDecode(std::string_view text) {
    std::string out;
    textcodec::QpDecodeUncheckedTo(text, out);
    return out;
}

std::string CTextConverter::DecodeHeaderWords(std::string_view line, textcodec::Utf8Decoding utf8) {
    return textcodec::DecodeHeaderWords(line,
                                        utf8 == textcodec::Utf8Decoding::On ? kRulesUtf8 : kRules);
}

std::string CTextConverter::Utf8ToSjis(std::string_view text) {
    return textcodec::Utf8ToSjis(text);
}

}  // namespace viewer
