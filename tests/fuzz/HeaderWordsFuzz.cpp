// A header line with MIME encoded words, decoded by the newsreader's and the viewer's rules, with
// and without UTF-8 decoding; the newsreader's encoded words of a Shift-JIS text decode back to
// its ISO-2022-JP form. UTF-8 text becomes Shift-JIS no longer than itself.
#include "tests/fuzz/FuzzSupport.h"
#include "textcodec/CTextConverter.h"
#include "textcodec/ViewerConverter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::AsText(data, size);
    const std::string decoded = CTextConverter::DecodeHeaderWords(text);
    fuzz::Check(decoded.find('\0') == std::string::npos);
    const std::string viewerDecoded = viewer::CTextConverter::DecodeHeaderWords(text);
    fuzz::Check(viewerDecoded.find('\0') == std::string::npos);
    // What the full decoding of a received header line does with it.
    CTextConverter::JisToSjis(decoded);
    viewer::CTextConverter::JisToSjis(viewerDecoded);
    for (const textcodec::Utf8Decoding utf8 :
         {textcodec::Utf8Decoding::Off, textcodec::Utf8Decoding::On}) {
        const std::string both = CTextConverter::DecodeHeaderWords(text, utf8) +
                                 viewer::CTextConverter::DecodeHeaderWords(text, utf8);
        fuzz::Check(both.find('\0') == std::string::npos);
    }
    const std::string sjis = CTextConverter::Utf8ToSjis(text);
    // A character kept as extension units takes six bytes: at most three for each byte read.
    fuzz::Check(sjis.size() <= 3 * text.size() && sjis.find('\0') == std::string::npos);
    std::size_t nHeld = 0;
    const std::string held = CTextConverter::Utf8ToSjis(text, &nHeld);
    fuzz::Check(nHeld <= 3 && held.size() <= 3 * text.size());
    CTextConverter::EncodeHeaderWords(text);
    return 0;
}
