#pragma once
// Splits a cached article into part files in a folder (the private temporary folder) and says
// which entries the part list gets: "0: Header", "1: Body", "%d PlainText%d", "%d HtmlText%d".
// One level of MIME structure. Transfer encodings were undone line by line when the article was
// cached; here only the soft line breaks of quoted-printable text are joined.
#include <filesystem>
#include <string>
#include <vector>

struct PartEntry {
    std::string strText;  // the list entry
    int nData = 0;        // 0 a text file, 1 an HTML file
};

class CArticleSplitter {
public:
    explicit CArticleSplitter(std::filesystem::path folder);

    // Writes the part files and fills entries in the order they are added. True when the
    // article has a text body, or when it does not open (entries then stay empty); false for a
    // multipart body.
    bool SplitArticle(const std::filesystem::path& article, std::vector<PartEntry>& entries);

    // The file a list entry stands for: the folder, the entry text after its first blank, and
    // ".txt" for data 0 or ".htm" for data 1. "Header" and "Body" name "header.txt" and
    // "body.txt" whatever their case, as the part files are written in lower case.
    static std::filesystem::path PartFilePath(const std::filesystem::path& folder,
                                              const std::string& entryText, int data);

private:
    std::filesystem::path m_folder;
};
