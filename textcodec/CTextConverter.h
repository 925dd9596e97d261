#pragma once
// The newsreader's text converter: Shift-JIS <-> ISO-2022-JP, base64, quoted-printable,
// MIME encoded words, the line reader, the byte-wise prefix matcher, field splitting and
// temporary files. Text is Shift-JIS (or ISO-2022-JP) bytes in std::string; an input ends at
// its first zero byte, as a zero-terminated string would.
#include <string>
#include <string_view>
#include <vector>

#include "textcodec/CFile.h"
#include "textcodec/NonJisCharacter.h"
#include "textcodec/Utf8.h"

class CTextConverter {
public:
    // Size of ReadLine's line buffer, terminating zero included.
    static constexpr std::size_t kLineBufferSize = 4096;

    CTextConverter() = default;
    virtual ~CTextConverter() = default;

    // True for 0x80-0xA0 and 0xE0-0xFF.
    static bool IsLeadByte(unsigned char b);
    // Shift-JIS lead/trail -> the two 7-bit JIS codes, in place.
    static void SjisPairToJis(unsigned char& c1, unsigned char& c2);
    // The two JIS codes -> Shift-JIS lead/trail, in place.
    static void JisPairToSjis(unsigned char& c1, unsigned char& c2);

    // A pair whose JIS codes would not both be 7-bit (IBM extensions, user-defined area) becomes
    // the geta mark 〓: the result never holds an 8-bit byte inside a double-byte run.
    static std::string SjisToJis(std::string_view text);
    static std::string JisToSjis(std::string_view text);
    // JisToSjis of a piece of a longer text: it starts in the mode bDouble (true: double-byte)
    // and leaves there the mode at its end. With pnHeld given, a character or escape sequence
    // cut off by the end of the piece is left out and its length stored there; the caller puts
    // those bytes in front of the next piece.
    static std::string JisToSjis(std::string_view text, bool& bDouble, std::size_t* pnHeld);

    // The characters of a Shift-JIS text that ISO-2022-JP (JIS X 0208) cannot carry, each once,
    // in order of appearance; empty when the whole text can be posted as it is. See
    // textcodec::NonJisCharacter for what bSevenBit tells about posting such a text anyway.
    static std::vector<textcodec::NonJisCharacter> FindNonJisCharacters(std::string_view sjis);

    // The next line of the file without its line end, in a buffer shared by every caller in the
    // program (valid until the next ReadLine); null at the end of the file or at a zero byte.
    // A line longer than the buffer comes back in pieces of at most kLineBufferSize - 1 bytes.
    static const char* ReadLine(CFile& file);
    // The next whole line, however long, without its line end; false at the end of the file.
    // Zero bytes are dropped.
    static bool ReadWholeLine(CFile& file, std::string& line);

    // Length of the longest prefix of key that occurs anywhere in text.
    static int FindLongestPrefix(std::string_view key, std::string_view text);

    // Base64 of the bytes, one line, in a buffer shared by every caller (valid until the next
    // Base64Encode).
    static const char* Base64Encode(std::string_view data);
    static std::string Base64Decode(std::string_view text);
    // One quoted-printable line: everything outside 0x21-0x7F and "=" becomes "=xx".
    static std::string QpEncode(std::string_view text);
    static std::string QpDecode(std::string_view text);

    // Each double-byte run becomes one "=?ISO-2022-JP?B?...?=" word.
    static std::string EncodeHeaderWords(std::string_view text);
    // A header value with Japanese in it as standard encoded words of at most 75 characters,
    // folded one to a line (CR LF and a blank between them); other text unchanged.
    static std::string EncodeFoldedWords(std::string_view text);
    // Replaces every recognised encoded word by its decoded (still ISO-2022-JP) bytes.
    // White space between two adjacent encoded words is dropped; an underscore in a Q word is
    // a blank. With UTF-8 decoding on, words in UTF-8 are decoded too and come out in Shift-JIS.
    static std::string DecodeHeaderWords(
        std::string_view line, textcodec::Utf8Decoding utf8 = textcodec::Utf8Decoding::On);
    // The same for one line of a folded header: bAfterWord tells that the line continues one
    // that ended with an encoded word (its leading white space then goes when a word follows
    // it); bEndsInWord receives whether this line ends with one.
    static std::string DecodeHeaderWords(
        std::string_view line, bool bAfterWord, bool& bEndsInWord,
        textcodec::Utf8Decoding utf8 = textcodec::Utf8Decoding::On);
    // UTF-8 text in Shift-JIS (see textcodec::Utf8ToSjis).
    static std::string Utf8ToSjis(std::string_view text, std::size_t* pnHeld = nullptr);

    // Cuts text at every separator into parts[0..n-1] (all n cleared first); returns the number
    // of pieces stored. Pieces beyond the n-th are not stored.
    static int SplitFields(std::string_view text, std::string* parts, int n, char separator);

    // Creates a new empty file with a unique name in the private temporary folder and returns
    // its full path, in a buffer shared by every caller (valid until the next call); an empty
    // text when no file could be made.
    static const char* GetTempFile();
};
