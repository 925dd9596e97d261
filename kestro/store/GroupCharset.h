#pragma once
// The charset a reader chose for a group ("文字コード" in the group's menu): read in place of the
// guess for that group's articles without a charset, or with one their bytes cannot be in
// (textcodec::ChooseBodyCharset, ChooseHeaderCharset). Kept in the group's header.ini, section
// "HEADER", key "CHARSET": "ISO-2022-JP", "Shift_JIS", "EUC-JP" or "UTF-8"; absent, empty or
// anything else is "自動" (the guess).
#include "kestro/store/GroupFiles.h"
#include "textcodec/CharsetGuess.h"

namespace store {

inline constexpr const char* kCharsetKey = "CHARSET";

textcodec::JapaneseCharset ReadGroupCharset(const GroupFiles& files);
// None writes an empty value (自動). False when header.ini could not be written.
bool WriteGroupCharset(const GroupFiles& files, textcodec::JapaneseCharset charset);

}  // namespace store
