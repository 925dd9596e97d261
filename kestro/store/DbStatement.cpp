/*
 * Helpers for the table store's SQLite use: name comparisons that fold only ASCII letters,
 * identifier quoting, index-name building, and running SQL text singly or as one transaction or
 * savepoint.
 */
#include "kestro/store/DbStatement.h"

#include "textcodec/CTextConverter.h"

namespace store {

unsigned char AsciiLower(unsigned char b) { return (b >= 'A' && b <= 'Z') ? b + 32 : b; }

bool EqualIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto ca = static_cast<unsigned char>(a[i]);
        const auto cb = static_cast<unsigned char>(b[i]);
        // A byte IsLeadByte accepts must match exactly, and so must the byte after it, which is
        // skipped so that a trail byte in the A-Z range is never case-folded; a lead byte at the
        // very end is compared alone.
        if (CTextConverter::IsLeadByte(ca)) {
            if (ca != cb) return false;
            if (i + 1 < a.size()) {
                ++i;
                if (a[i] != b[i]) return false;
            }
            continue;
        }
        if (AsciiLower(ca) != AsciiLower(cb)) return false;
    }
    return true;
}

bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(static_cast<unsigned char>(a[i])) !=
            AsciiLower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool ValidName(const std::string& name) {
    return !name.empty() && name.find('\0') == std::string::npos;
}

// Each double quote inside is doubled, so a"b becomes "a""b".
std::string Quote(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

std::string IndexName(const char* kind, const std::string& table, const std::string& name) {
    // The length prefix keeps names with colons apart: table a:b with name c gives kind:3:a:b:c,
    // while table a with name b:c gives kind:1:a:b:c.
    return std::string(kind) + ":" + std::to_string(table.size()) + ":" + table + ":" + name;
}

bool Exec(sqlite3* db, const std::string& sql) {
    return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool ExecTransaction(sqlite3* db, const std::vector<std::string>& statements) {
    // sqlite3_get_autocommit returns zero inside an open transaction, and then a named savepoint
    // is used instead; a failed statement or a failed commit rolls back everything run so far.
    const bool nested = !sqlite3_get_autocommit(db);
    const char* begin = nested ? "SAVEPOINT statements" : "BEGIN IMMEDIATE";
    const char* commit = nested ? "RELEASE statements" : "COMMIT";
    const char* rollback = nested ? "ROLLBACK TO statements; RELEASE statements" : "ROLLBACK";
    if (!Exec(db, begin)) return false;
    for (const auto& sql : statements) {
        if (!Exec(db, sql)) {
            Exec(db, rollback);
            return false;
        }
    }
    if (Exec(db, commit)) return true;
    Exec(db, rollback);
    return false;
}

}  // namespace store
