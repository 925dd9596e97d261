// ISO-2022-JP text from an article or a message file turned into Shift-JIS by both converters.
#include "tests/fuzz/FuzzSupport.h"
#include "textcodec/CTextConverter.h"
#include "textcodec/ViewerConverter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::AsText(data, size);
    const std::string sjis = CTextConverter::JisToSjis(text);
    // The text ends at its first zero byte; a double-byte character never grows it by more than
    // the escape sequences it drops.
    fuzz::Check(sjis.find('\0') == std::string::npos);
    fuzz::Check(sjis.size() <= text.size());
    fuzz::Check(viewer::CTextConverter::JisToSjis(text) == sjis);
    return 0;
}
