/*
 * Puts CTextConverter's static interface onto the textcodec functions, and most methods forward
 * their arguments unchanged. The rest add a little: DecodeHeaderWords picks a rule set from the
 * Utf8Decoding argument, the decode methods collect textcodec's appended output into a fresh
 * string, and ReadLine, Base64Encode and GetTempFile return pointers into function-local static
 * storage that the next call of the same method overwrites.
 */
#include "textcodec/CTextConverter.h"

#include <array>

#include "platform/Paths.h"
#include "textcodec/Codec.h"

namespace {

// The two rule sets differ only in their second field, and both decode Q words with
// QpDecodeCheckedTo; Rules below returns kRulesUtf8 only for Utf8Decoding::On, and kRules for any
// other value.
constexpr textcodec::WordRules kRules{textcodec::QpDecodeCheckedTo, false};
constexpr textcodec::WordRules kRulesUtf8{textcodec::QpDecodeCheckedTo, true};

const textcodec::WordRules& Rules(textcodec::Utf8Decoding utf8) {
    return utf8 == textcodec::Utf8Decoding::On ? kRulesUtf8 : kRules;
}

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

std::string CTextConverter::JisToSjis(std::string_view text, bool& bDouble, std::size_t* pnHeld) {
    return textcodec::JisToSjis(text, bDouble, pnHeld);
}

std::vector<textcodec::NonJisCharacter> CTextConverter::FindNonJisCharacters(
    std::string_view sjis) {
    return textcodec::FindNonJisCharacters(sjis);
}

const char* CTextConverter::ReadLine(CFile& file) {
    // One buffer for the whole program, so a second ReadLine overwrites the line the first
    // returned; its size goes to textcodec::ReadLine, which is what limits each returned piece of
    // a long line.
    static char line[kLineBufferSize];
    return textcodec::ReadLine(file, line, sizeof line);
}

bool CTextConverter::ReadWholeLine(CFile& file, std::string& line) {
    return textcodec::ReadWholeLine(file, line);
}

int CTextConverter::FindLongestPrefix(std::string_view key, std::string_view text) {
    return textcodec::FindLongestPrefix(key, text);
}

const char* CTextConverter::Base64Encode(std::string_view data) {
    // Cleared on each call because Base64EncodeTo appends; the returned pointer stays valid only
    // until the next Base64Encode reassigns this string.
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

std::string CTextConverter::EncodeFoldedWords(std::string_view text) {
    return textcodec::EncodeFoldedWords(text);
}

std::string CTextConverter::DecodeHeaderWords(std::string_view line, textcodec::Utf8Decoding utf8) {
    return textcodec::DecodeHeaderWords(line, Rules(utf8));
}

std::string CTextConverter::DecodeHeaderWords(std::string_view line, bool bAfterWord,
                                              bool& bEndsInWord, textcodec::Utf8Decoding utf8) {
    // The reference is passed on as a pointer, so this overload always asks textcodec for the
    // line's end state, while the one-argument overload above never does.
    return textcodec::DecodeHeaderWords(line, Rules(utf8), bAfterWord, &bEndsInWord);
}

std::string CTextConverter::Utf8ToSjis(std::string_view text, std::size_t* pnHeld) {
    return textcodec::Utf8ToSjis(text, pnHeld);
}

int CTextConverter::SplitFields(std::string_view text, std::string* parts, int n, char separator) {
    return textcodec::SplitFields(text, parts, n, separator);
}

const char* CTextConverter::GetTempFile() {
    static std::string path;
    // The path of the last created file replaces the one before, so a caller must copy the text
    // before calling again.
    path = platform::MakeTempFile().string();
    return path.c_str();
}
