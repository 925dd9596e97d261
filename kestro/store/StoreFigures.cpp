/*
 * Measures a group's store: it optionally walks the header table to count rows and non-empty
 * "HIDE" marks, then takes the header file's size, then counts the ".ntx" files in the group
 * folder and adds up their sizes. A figure whose lookup fails stays 0. DescribeFigures and
 * DescribeBytes turn the result into display text.
 */
#include "kestro/store/StoreFigures.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "kestro/store/CDbTable.h"
#include "kestro/store/HeaderDb.h"
#include "textcodec/Utf8.h"

namespace fs = std::filesystem;

namespace store {

StoreFigures FiguresOf(const GroupFiles& files, bool bCountRows) {
    StoreFigures f;
    std::error_code ec;
    CDbTable table;
    if (bCountRows && table.Open(kHeaderTable, files.HeaderMdb())) {
        // A negative count is clamped to 0, so the walk does not run.
        f.nHeaders = std::max(0L, table.GetCount());
        table.GoTo(0);
        std::string mark;
        for (long i = 0; i < f.nHeaders; ++i) {
            table.GetField("HIDE", "", mark);
            if (!mark.empty()) ++f.nHidden;
            table.MoveNext();
        }
        table.Close();
    }
    const auto size = fs::file_size(files.HeaderMdb(), ec);
    if (!ec) f.nHeaderMdbBytes = size;
    // The walk stops at the first iteration error. ec is cleared after each file, so a file whose
    // size cannot be read is still counted but adds no bytes.
    for (fs::directory_iterator it(files.Folder(), ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().extension() != ".ntx" || !it->is_regular_file(ec)) continue;
        ++f.nCacheFiles;
        const auto bytes = it->file_size(ec);
        if (!ec) f.nCacheBytes += bytes;
        ec.clear();
    }
    return f;
}

std::string DescribeBytes(std::uintmax_t bytes) {
    char text[64];
    // Below 1 MiB the size is rounded up to whole KB: 0 gives "0 KB" and 1536 gives "2 KB". From
    // 1048576 bytes up it is shown in MB with one decimal, so 1572864 gives "1.5 MB".
    if (bytes < 1024 * 1024)
        std::snprintf(text, sizeof text, "%ju KB", (bytes + 1023) / 1024);
    else
        std::snprintf(text, sizeof text, "%.1f MB", double(bytes) / (1024.0 * 1024.0));
    return text;
}

std::string DescribeFigures(const StoreFigures& f) {
    return textcodec::Utf8ToSjis("ヘッダー ") + std::to_string(f.nHeaders) +
           textcodec::Utf8ToSjis(" 件 (非表示 ") + std::to_string(f.nHidden) +
           textcodec::Utf8ToSjis(" 件)、記事キャッシュ ") + std::to_string(f.nCacheFiles) +
           textcodec::Utf8ToSjis(" 件 ") + DescribeBytes(f.nCacheBytes);
}

}  // namespace store
