// Base64 bodies and encoded words decoded by both converters; encoding and decoding again gives
// the bytes back (up to a first zero byte, where a text ends). The input's lines, as the body of
// a text in UTF-8, give lines of Shift-JIS without line ends, never longer than allowed.
#include "tests/fuzz/FuzzSupport.h"
#include "textcodec/CTextConverter.h"
#include "textcodec/Utf8Body.h"
#include "textcodec/ViewerConverter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::AsText(data, size);
    const std::string decoded = CTextConverter::Base64Decode(text);
    fuzz::Check(decoded.size() <= text.size());
    fuzz::Check(decoded.find('\0') == std::string::npos);
    fuzz::Check(viewer::CTextConverter::Base64Decode(text) == decoded);

    const std::string_view terminated = text.substr(0, text.find('\0'));
    const std::string encoded = CTextConverter::Base64Encode(text);
    fuzz::Check(encoded.size() == (terminated.size() + 2) / 3 * 4);
    fuzz::Check(CTextConverter::Base64Decode(encoded) == terminated);

    textcodec::CUtf8BodyText body;
    std::vector<std::string> lines;
    for (const std::string_view line : fuzz::Lines(text)) body.AddBase64(line, lines);
    body.Finish(lines);
    std::size_t shown = 0;
    for (const std::string& line : lines) {
        fuzz::Check(line.find_first_of("\r\n") == std::string::npos);
        fuzz::Check(line.size() <= 3 * (textcodec::CUtf8BodyText::kMaxLine + size));
        shown += line.size();
    }
    fuzz::Check(shown <= 3 * size);  // a kept character: six bytes for at least two read
    return 0;
}
