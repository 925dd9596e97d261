#pragma once
// The header index the header tree makes of a group's header table, for tests and benchmarks that
// run the index walks without a window.
#include <filesystem>
#include <string>
#include <vector>

#include "kestro/store/HeaderDb.h"
#include "kestro/store/HeaderTreeWalk.h"

namespace test_support {

// One line per row with a message id, in table order; row r's tree item has the handle r + 1.
inline std::vector<std::string> HeaderIndexLines(const std::filesystem::path& headerMdb) {
    std::vector<std::string> lines;
    const std::vector<HeaderRecord> rows = store::ReadHeaders(headerMdb);
    for (std::size_t r = 0; r < rows.size(); ++r)
        if (!rows[r].MESID.empty())
            lines.push_back(store::FormatIndexLine(static_cast<long>(r), rows[r].MESID,
                                                   static_cast<long long>(r) + 1));
    return lines;
}

}  // namespace test_support
