// A header line with MIME encoded words, decoded by the newsreader's and the viewer's rules;
// the newsreader's encoded words of a Shift-JIS text decode back to its ISO-2022-JP form.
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
    CTextConverter::EncodeHeaderWords(text);
    return 0;
}
