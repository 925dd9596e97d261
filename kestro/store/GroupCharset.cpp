/*
 * Reads and writes a group's charset choice as the text value of kCharsetKey in the group's
 * header.ini, converted by the textcodec parse and name functions.
 */
#include "kestro/store/GroupCharset.h"

#include <string>

#include "kestro/store/HeaderDb.h"
#include "platform/Profile.h"

namespace store {

textcodec::JapaneseCharset ReadGroupCharset(const GroupFiles& files) {
    return textcodec::ParseJapaneseCharset(
        platform::GetPrivateProfileString(kHeaderSection, kCharsetKey, "", 32, files.HeaderIni()));
}

bool WriteGroupCharset(const GroupFiles& files, textcodec::JapaneseCharset charset) {
    // header.ini lies in the group folder, so the folder is made before anything is written.
    if (!files.MakeFolder()) return false;
    return platform::WritePrivateProfileString(
        kHeaderSection, kCharsetKey, std::string(textcodec::JapaneseCharsetName(charset)),
        files.HeaderIni());
}

}  // namespace store
