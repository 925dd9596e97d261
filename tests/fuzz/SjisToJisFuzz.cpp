// Shift-JIS text typed by the user (an article being posted) turned into ISO-2022-JP; for text of
// single-byte characters and double-byte characters of the JIS rows the way back gives the text.
#include "tests/fuzz/FuzzSupport.h"
#include "textcodec/CTextConverter.h"

namespace {

// True for text the round trip must keep: printable ASCII, and double-byte characters whose
// lead byte names a JIS row (0x81-0x9F, 0xE0-0xEF) and whose trail byte is a trail byte.
bool IsPlainSjis(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F) continue;
        if (!((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xEF)) || i + 1 == text.size())
            return false;
        // The rows code page 932 leaves empty carry the units of characters it lacks: they go
        // out as the geta mark.
        if (c == 0x85 || c == 0x86 || c == 0xEB || c == 0xEC || c == 0xEF) return false;
        const auto t = static_cast<unsigned char>(text[++i]);
        if (t < 0x40 || t == 0x7F || t > 0xFC) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::AsText(data, size);
    const std::string jis = CTextConverter::SjisToJis(text);
    fuzz::Check(jis.find('\0') == std::string::npos);
    if (IsPlainSjis(text)) {
        // Every byte of the result is 7-bit, and it converts back to the text.
        for (char c : jis) fuzz::Check(static_cast<unsigned char>(c) < 0x80);
        fuzz::Check(CTextConverter::JisToSjis(jis) == text);
    }
    return 0;
}
