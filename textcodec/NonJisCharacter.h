#pragma once
#include <string>

namespace textcodec {

// A character of a Shift-JIS text that ISO-2022-JP (JIS X 0208) cannot carry.
struct NonJisCharacter {
    // Its Shift-JIS bytes: two, or one (half-width katakana, a lead byte that ends the text), or
    // the six of an extension unit (a character outside code page 932, platform/SjisExt.h).
    std::string strSjis;
    // True: SjisToJis writes it as 7-bit codes outside JIS X 0208 (NEC row 13, the NEC-selected
    // IBM extensions, unassigned cells), which strict readers refuse. False: it cannot leave as
    // 7-bit text (SjisToJis writes the geta mark for it, or passes it on as an 8-bit byte).
    bool bSevenBit = false;
};

}  // namespace textcodec
