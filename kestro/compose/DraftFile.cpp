/*
 * Writes and reads the compose dialog's save file: WriteDraftFile puts CR LF after each of the six
 * fields and hands the text to WriteTextFile, while ReadDraftFile fills the five line fields in
 * order and takes every remaining byte as the body.
 */
#include "kestro/compose/DraftFile.h"

#include "kestro/compose/BodyFiles.h"
#include "textcodec/CFile.h"
#include "textcodec/CTextConverter.h"

namespace compose {

bool WriteDraftFile(const std::filesystem::path& file, const Draft& draft) {
    std::string text;
    for (const std::string* field : {&draft.strServer, &draft.strGroup, &draft.strOrigSubject,
                                     &draft.strReferences, &draft.strSubject, &draft.strBody}) {
        text += *field;
        text += "\r\n";
    }
    return WriteTextFile(file, text);
}

bool ReadDraftFile(const std::filesystem::path& file, LoadedDraft& draft) {
    // Reset first, so a field the file runs out before stays unset.
    draft = LoadedDraft();
    CFile in;
    if (!in.Open(file, CFile::modeRead)) return false;
    std::string line;
    for (auto& field : draft.fields) {
        if (CTextConverter::ReadWholeLine(in, line)) field = line;
    }
    char buffer[64 * 1024];
    while (const std::size_t n = in.Read(buffer, sizeof buffer)) draft.strBody.append(buffer, n);
    return true;
}

}  // namespace compose
