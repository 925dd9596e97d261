// Text in a charset turned into Shift-JIS: the first byte chooses the charset (or, past the
// list, the charset name is the text up to the first newline), the rest is the text, converted
// at once and in pieces as a base64 body would bring it. No zero byte comes out.
#include <array>
#include <vector>

#include "tests/fuzz/FuzzSupport.h"
#include "textcodec/Charset.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static constexpr std::array<const char*, 16> kCharsets = {
        "ISO-2022-JP",  "iso-2022-jp-2", "Shift_JIS", "EUC-JP",         "UTF-8",  "UTF-16",
        "utf-16le",     "UTF-32",        "GB18030",   "Big5",           "EUC-KR", "ISO-8859-1",
        "windows-1252", "KOI8-R",        "us-ascii",  "no-such-charset"};
    if (size == 0) return 0;
    std::string_view text = fuzz::AsText(data + 1, size - 1);
    std::string charset;
    if (data[0] < kCharsets.size()) {
        charset = kCharsets[data[0]];
    } else {
        const std::size_t lf = text.find('\n');
        charset = std::string(text.substr(0, lf));
        text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
    }
    std::string out;
    textcodec::CharsetToSjis(text, charset, out);
    textcodec::CCharsetBodyText body(charset);
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size(); at += 7) body.Add(text.substr(at, 7), lines);
    body.Finish(lines);
    textcodec::CCharsetBodyText base64(charset);
    base64.AddBase64(text, lines);
    base64.Finish(lines);
    if (body.IsKnown()) fuzz::Check(out.find('\0') == std::string::npos);
    if (!body.IsKnown()) fuzz::Check(!textcodec::EndsInCutCharacter(text, charset));
    for (const std::string& line : lines)
        fuzz::Check(!body.IsKnown() || line.find('\0') == std::string::npos);
    return 0;
}
