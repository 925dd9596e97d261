#include "textcodec/ViewerConverter.h"

#include <array>

#include "textcodec/Codec.h"

namespace viewer {
namespace {

using textcodec::WordMethod;
using textcodec::WordPrefix;

// Compared exactly, in this order.
constexpr std::array<WordPrefix, 14> kPrefixes{{
    {"=?us-ascii?Q?", WordMethod::Q},
    {"=?US-ASCII?Q?", WordMethod::Q},
    {"=?us-ascii?B?", WordMethod::B},
    {"=?US-ASCII?B?", WordMethod::B},
    {"=?iso-8859-1?Q?", WordMethod::Q},
    {"=?ISO-8859-1?Q?", WordMethod::Q},
    {"=?iso-8859-2?Q?", WordMethod::Q},
    {"=?ISO-8859-2?Q?", WordMethod::Q},
    {"=?iso-8859-1?B?", WordMethod::B},
    {"=?ISO-8859-1?B?", WordMethod::B},
    {"=?iso-8859-2?B?", WordMethod::B},
    {"=?ISO-8859-2?B?", WordMethod::B},
    {"=?iso-2022-jp?B?", WordMethod::B},
    {"=?ISO-2022-JP?B?", WordMethod::B},
}};
constexpr textcodec::WordRules kRules{kPrefixes, false, textcodec::QpDecodeUncheckedTo, false};
constexpr textcodec::WordRules kRulesUtf8{kPrefixes, false, textcodec::QpDecodeUncheckedTo, true};

}  // namespace

bool CTextConverter::IsLeadByte(unsigned char b) { return textcodec::IsLeadByte(b); }

void CTextConverter::JisPairToSjis(unsigned char& c1, unsigned char& c2) {
    textcodec::JisPairToSjis(c1, c2);
}

std::string CTextConverter::JisToSjis(std::string_view text) { return textcodec::JisToSjis(text); }

const char* CTextConverter::ReadLine(CFile& file) {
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
