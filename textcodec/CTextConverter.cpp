#include "textcodec/CTextConverter.h"

#include <array>

#include "platform/Paths.h"
#include "textcodec/Codec.h"

namespace {

using textcodec::WordMethod;
using textcodec::WordPrefix;

// Compared without regard to case, in this order.
constexpr std::array<WordPrefix, 6> kPrefixes{{
    {"=?ISO-2022-JP?Q?", WordMethod::Q},
    {"=?ISO-2022-JP?B?", WordMethod::B},
    {"=?iso-8859-1?Q?", WordMethod::Q},
    {"=?iso-8859-1?B?", WordMethod::B},
    {"=?us-ascii?Q?", WordMethod::Q},
    {"=?us-ascii?B?", WordMethod::B},
}};
constexpr textcodec::WordRules kRules{kPrefixes, true, textcodec::QpDecodeCheckedTo};

}  // namespace

bool CTextConverter::IsLeadByte(unsigned char b) { return textcodec::IsLeadByte(b); }

void CTextConverter::SjisPairToJis(unsigned char& c1, unsigned char& c2) {
    textcodec::SjisPairToJis(c1, c2);
}

void CTextConverter::JisPairToSjis(unsigned char& c1, unsigned char& c2) {
    textcodec::JisPairToSjis(c1, c2);
}

std::string CTextConverter::SjisToJis(std::string_view text) { return textcodec::SjisToJis(text); }

std::string CTextConverter::JisToSjis(std::string_view text) { return textcodec::JisToSjis(text); }

const char* CTextConverter::ReadLine(CFile& file) {
    static char line[kLineBufferSize];
    return textcodec::ReadLine(file, line, sizeof line);
}

bool CTextConverter::ReadWholeLine(CFile& file, std::string& line) {
    line.clear();
    for (;;) {
        const int c = file.GetByte();
        if (c < 0) return !line.empty();
        if (c == 0) {
            line.clear();
            return false;
        }
        if (c == '\r' || c == '\n') {
            if (c == '\r' && file.PeekByte() == '\n') file.GetByte();
            return true;
        }
        line.push_back(static_cast<char>(c));
        if (IsLeadByte(static_cast<unsigned char>(c))) {
            const int trail = file.GetByte();
            if (trail >= 0) line.push_back(static_cast<char>(trail));
        }
    }
}

int CTextConverter::FindLongestPrefix(std::string_view key, std::string_view text) {
    return textcodec::FindLongestPrefix(key, text);
}

const char* CTextConverter::Base64Encode(std::string_view data) {
    static std::string encoded;
    encoded.clear();
    textcodec::Base64EncodeTo(data, encoded);
    return encoded.c_str();
}

std::string CTextConverter::Base64Decode(std::string_view text) {
    std::string out;
    textcodec::Base64DecodeTo(text, out);
    return out;
}

std::string CTextConverter::QpEncode(std::string_view text) { return textcodec::QpEncode(text); }

std::string CTextConverter::QpDecode(std::string_view text) {
    std::string out;
    textcodec::QpDecodeCheckedTo(text, out);
    return out;
}

std::string CTextConverter::EncodeHeaderWords(std::string_view text) {
    return textcodec::EncodeHeaderWords(text);
}

std::string CTextConverter::DecodeHeaderWords(std::string_view line) {
    return textcodec::DecodeHeaderWords(line, kRules);
}

int CTextConverter::SplitFields(std::string_view text, std::string* parts, int n, char separator) {
    return textcodec::SplitFields(text, parts, n, separator);
}

const char* CTextConverter::GetTempFile() {
    static std::string path;
    path = platform::MakeTempFile().string();
    return path.c_str();
}
