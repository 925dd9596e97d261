// Quoted-printable lines decoded by both converters (the viewer takes any two characters after
// "=" as hexadecimal digits); encoding and decoding again gives the text back.
#include "tests/fuzz/FuzzSupport.h"
#include "textcodec/CTextConverter.h"
#include "textcodec/ViewerConverter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::AsText(data, size);
    const std::string decoded = CTextConverter::QpDecode(text);
    fuzz::Check(decoded.size() <= text.size());
    const std::string viewerDecoded = viewer::CTextConverter::QpDecode(text);
    fuzz::Check(viewerDecoded.size() <= text.size());

    const std::string_view terminated = text.substr(0, text.find('\0'));
    const std::string encoded = CTextConverter::QpEncode(text);
    for (char c : encoded) {
        const auto b = static_cast<unsigned char>(c);
        fuzz::Check(b > 0x20 && b < 0x80);
    }
    fuzz::Check(CTextConverter::QpDecode(encoded) == terminated);
    return 0;
}
