#pragma once
// Splits a cached article into part files in a folder (the private temporary folder) and says
// which entries the part list gets: "0: Header", "1: Body", "%d PlainText%d", "%d HtmlText%d",
// and "%d name" for an attachment. The whole MIME tree is followed (textcodec::CMimeWalk): every
// text/plain and text/html leaf, and the main header lines of each forwarded message, becomes a
// part file, numbered in document order among all leaves; any other leaf is an attachment, listed
// but never written here (AttachmentSave writes it where the user chose). Transfer encodings the
// cache undid line by line stay undone; a text part the cache kept in base64 is decoded here.
#include <filesystem>
#include <string>
#include <vector>

struct PartEntry {
    std::string strText;      // the list entry
    int nData = 0;            // 0 a text file, 1 an HTML file, 2 an attachment (no file)
    std::string strFileName;  // an attachment: the name to offer when it is saved
};

inline constexpr int kAttachmentPartData = 2;

class CArticleSplitter {
public:
    explicit CArticleSplitter(std::filesystem::path folder);

    // Writes the part files and fills entries in the order they are added. True when the
    // article has a text body, or when it does not open (entries then stay empty); false
    // otherwise (a multipart body, a forwarded message, an attachment).
    bool SplitArticle(const std::filesystem::path& article, std::vector<PartEntry>& entries);
    // The entry to show first after SplitArticle: inside a multipart/alternative its last part
    // that can be shown, elsewhere the first text part; "0: Header" (0) when there is none; -1
    // when the article did not open.
    int ShownEntry() const { return m_nShown; }

    // The file a list entry stands for: the folder, the entry text after its first blank, and
    // ".txt" for data 0 or ".htm" for data 1. "Header" and "Body" name "header.txt" and
    // "body.txt" whatever their case, as the part files are written in lower case. An
    // attachment entry has no file: an empty path.
    static std::filesystem::path PartFilePath(const std::filesystem::path& folder,
                                              const std::string& entryText, int data);
    // The part number an entry begins with ("3 a.png" gives 3); 0 without one.
    static int PartNumber(const std::string& entryText);

private:
    std::filesystem::path m_folder;
    int m_nShown = -1;
};
