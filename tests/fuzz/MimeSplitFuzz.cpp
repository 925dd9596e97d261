// A cached article split into its part files: whatever the article holds, every part file the
// part list names lies in the part folder, the part shown is one of the list, and an attachment
// saves only into the file asked for.
#include "kestro/mime/ArticleSplitter.h"
#include "kestro/mime/AttachmentSave.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path folder = fuzz::ScratchFolder("split");
    static fuzz::ScratchCleanup cleanup(folder);
    static fuzz::MemoryFile article;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        std::filesystem::remove(entry.path(), ec);

    CArticleSplitter splitter(folder);
    std::vector<PartEntry> entries;
    const std::filesystem::path& path = article.Write(fuzz::AsText(data, size));
    splitter.SplitArticle(path, entries);
    fuzz::Check(entries.empty() ||
                (splitter.ShownEntry() >= 0 && splitter.ShownEntry() < int(entries.size())));
    for (const PartEntry& entry : entries) {
        if (entry.nData == kAttachmentPartData) {
            fuzz::Check(CArticleSplitter::PartFilePath(folder, entry.strText, entry.nData).empty());
            fuzz::Check(entry.strFileName.find('/') == std::string::npos);
            fuzz::Check(entry.strFileName != "." && entry.strFileName != "..");
            fuzz::Check(SaveAttachment(path, CArticleSplitter::PartNumber(entry.strText),
                                       folder / "saved.bin"));
            continue;
        }
        fuzz::Check(entry.nData == 0 || entry.nData == 1);
        const auto part = CArticleSplitter::PartFilePath(folder, entry.strText, entry.nData);
        fuzz::Check(part.parent_path() == folder);
    }
    // Nothing but files, right in the folder.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        fuzz::Check(entry.is_regular_file());
    return 0;
}
