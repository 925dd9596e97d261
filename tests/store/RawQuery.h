#pragma once
// SQL run on a database file over a connection of the test's own, to see what the store wrote.
#include <sqlite3.h>

#include <filesystem>
#include <string>

// Runs SQL on the file with a connection of the test's own; the first column of the first row.
inline std::string RawQuery(const std::filesystem::path& file, const std::string& sql) {
    sqlite3* db = nullptr;
    std::string out = "<error>";
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
            const int rc = sqlite3_step(st);
            if (rc == SQLITE_ROW) {
                const auto* t = sqlite3_column_text(st, 0);
                out = t ? reinterpret_cast<const char*>(t) : "<null>";
            } else if (rc == SQLITE_DONE) {
                out = "";
            }
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
}
