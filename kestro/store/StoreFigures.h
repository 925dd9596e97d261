#pragma once
// How much of the disk a group's store holds: its headers, the hidden ones among them, and its
// article cache files. Qt-free.
//
//   const store::StoreFigures f = store::FiguresOf(files);
#include <cstdint>
#include <string>

#include "kestro/store/GroupFiles.h"

namespace store {

struct StoreFigures {
    long nHeaders = 0;
    long nHidden = 0;
    long nCacheFiles = 0;
    std::uintmax_t nCacheBytes = 0;
    std::uintmax_t nHeaderMdbBytes = 0;
};

// Without bCountRows the headers are not counted (a caller that walked the table knows them).
StoreFigures FiguresOf(const GroupFiles& files, bool bCountRows = true);

// "ヘッダー %ld 件 (非表示 %ld 件)、記事キャッシュ %ld 件 %s" in Shift-JIS, the size in KB or MB.
std::string DescribeFigures(const StoreFigures& figures);
// A size in bytes as "12 KB", "3.4 MB".
std::string DescribeBytes(std::uintmax_t bytes);

}  // namespace store
