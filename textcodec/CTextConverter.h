#pragma once
// The newsreader's text converter: Shift-JIS <-> ISO-2022-JP, base64, quoted-printable,
// MIME encoded words, the line reader, the byte-wise prefix matcher, field splitting and
// temporary files. Text is Shift-JIS (or ISO-2022-JP) bytes in std::string; an input ends at
// its first zero byte, as a zero-terminated string would.
#include <string>
#include <string_view>

#include "textcodec/CFile.h"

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

    static std::string SjisToJis(std::string_view text);
    static std::string JisToSjis(std::string_view text);

    // The next line of the file without its line end, in a buffer shared by every caller in the
    // program (valid until the next ReadLine); null at the end of the file or at a zero byte.
    // A line longer than the buffer comes back in pieces of at most kLineBufferSize - 1 bytes.
    static const char* ReadLine(CFile& file);
    // The next line whole, without its line end, however long; false at the end of the file or
    // at a zero byte. CR LF, a lone LF and a lone CR each end a line; a double-byte character is
    // taken whole.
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
    // Replaces every recognised encoded word by its decoded (still ISO-2022-JP) bytes.
    static std::string DecodeHeaderWords(std::string_view line);

    // Cuts text at every separator into parts[0..n-1] (all n cleared first); returns the number
    // of pieces stored. Pieces beyond the n-th are not stored.
    static int SplitFields(std::string_view text, std::string* parts, int n, char separator);

    // Creates a new empty file with a unique name in the private temporary folder and returns
    // its full path, in a buffer shared by every caller (valid until the next call); an empty
    // text when no file could be made.
    static const char* GetTempFile();
};
