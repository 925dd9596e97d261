#pragma once
// The mail viewer's text converter: the decoding operations only, with the viewer's own
// encoded-word prefixes (matched exactly), its own quoted-printable decoder and a 1024-byte
// line buffer of its own.
#include <string>
#include <string_view>

#include "textcodec/CFile.h"
#include "textcodec/Utf8.h"

namespace viewer {

class CTextConverter {
public:
    static constexpr std::size_t kLineBufferSize = 1024;

    CTextConverter() = default;
    virtual ~CTextConverter() = default;

    static bool IsLeadByte(unsigned char b);
    static void JisPairToSjis(unsigned char& c1, unsigned char& c2);
    static std::string JisToSjis(std::string_view text);

    // As the newsreader's ReadLine, with the viewer's own buffer of kLineBufferSize bytes.
    static const char* ReadLine(CFile& file);
    // The next whole line, however long, without its line end; false at the end of the file.
    // Zero bytes are dropped.
    static bool ReadWholeLine(CFile& file, std::string& line);

    static std::string Base64Decode(std::string_view text);
    // The two characters after "=" are always taken as hexadecimal digits.
    static std::string QpDecode(std::string_view text);
    // With UTF-8 decoding on, words in UTF-8 (charset in any case) are decoded too and come out
    // in Shift-JIS.
    static std::string DecodeHeaderWords(
        std::string_view line, textcodec::Utf8Decoding utf8 = textcodec::Utf8Decoding::On);
    // UTF-8 text in Shift-JIS (see textcodec::Utf8ToSjis).
    static std::string Utf8ToSjis(std::string_view text);
};

}  // namespace viewer
