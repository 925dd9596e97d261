#include "kestro/store/HeaderDb.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "kestro/store/CDbTable.h"
#include "platform/Paths.h"
#include "platform/Profile.h"

namespace store {

const std::vector<std::string>& HeaderFieldNames() {
    static const std::vector<std::string> names{"Num", "MESID", "FROM", "SUB",  "DATE",
                                                "REF", "READ",  "MEDIA", "HIDE"};
    return names;
}

std::filesystem::path GroupFolder(const std::filesystem::path& workDir, const std::string& host,
                                  const std::string& group) {
    return workDir / platform::SafeComponent(host) / platform::SafeComponent(group);
}

std::filesystem::path MakeGroupFolder(const std::filesystem::path& workDir,
                                      const std::string& host, const std::string& group) {
    const std::filesystem::path folder = GroupFolder(workDir, host, group);
    platform::CreateFolder(folder.parent_path());
    platform::CreateFolder(folder);
    return folder;
}

std::filesystem::path HeaderMdbPath(const std::filesystem::path& groupFolder) {
    return groupFolder / "header.mdb";
}

std::filesystem::path HeaderIniPath(const std::filesystem::path& groupFolder) {
    return groupFolder / "header.ini";
}

bool CreateHeaderTable(const std::filesystem::path& headerMdb) {
    return CreateTableIn(kHeaderTable, HeaderFieldNames(), headerMdb);
}

bool StoreHeader(const std::filesystem::path& headerMdb, const HeaderRecord& rec) {
    CDbTable table;
    if (!table.Open(kHeaderTable, headerMdb)) return false;
    const std::string mesid = CutToFieldSize(rec.MESID);
    if (mesid.empty() || !table.FindFirst("MESID", mesid)) {
        if (!table.AddNew()) return false;
    } else if (!table.Edit()) {
        return false;
    }
    const std::pair<const char*, const std::string*> fields[] = {
        {"NUM", &rec.Num},   {"MESID", &rec.MESID}, {"FROM", &rec.FROM}, {"SUB", &rec.SUB},
        {"DATE", &rec.DATE}, {"MEDIA", &rec.MEDIA}, {"REF", &rec.REF}};
    for (const auto& [name, value] : fields)
        table.SetField(name, CutToFieldSize(*value).c_str());
    const bool stored = table.Update();
    table.Close();
    return stored;
}

std::vector<HeaderRecord> ReadHeaders(const std::filesystem::path& headerMdb) {
    std::vector<HeaderRecord> rows;
    CDbTable table;
    if (!table.Open(kHeaderTable, headerMdb)) return rows;
    const long n = table.GetCount();
    rows.reserve(static_cast<std::size_t>(std::max(0L, n)));
    table.GoTo(0);
    for (long i = 0; i < n; ++i) {
        HeaderRecord r;
        table.GetField("Num", "", r.Num);
        table.GetField("MESID", "", r.MESID);
        table.GetField("FROM", "", r.FROM);
        table.GetField("SUB", "", r.SUB);
        table.GetField("DATE", "", r.DATE);
        table.GetField("REF", "", r.REF);
        table.GetField("READ", "", r.READ);
        table.GetField("MEDIA", "", r.MEDIA);
        table.GetField("HIDE", "", r.HIDE);
        rows.push_back(std::move(r));
        table.MoveNext();
    }
    table.Close();
    return rows;
}

bool MarkRead(const std::filesystem::path& headerMdb, const std::string& num) {
    CDbTable table;
    if (!table.Open(kHeaderTable, headerMdb)) return false;
    const bool marked =
        table.FindFirst("Num", num) && table.Edit() && table.SetField("READ", "YES") &&
        table.Update();
    table.Close();
    return marked;
}

namespace {
bool WriteNumber(const std::filesystem::path& headerIni, const char* key, long value) {
    return platform::WritePrivateProfileString(kHeaderSection, key, std::to_string(value),
                                               headerIni);
}
}  // namespace

bool WriteHeaderCount(const std::filesystem::path& headerIni, long last) {
    return WriteNumber(headerIni, "count", last);
}

bool WriteHeaderMin(const std::filesystem::path& headerIni, long first) {
    return WriteNumber(headerIni, "MIN", first);
}

bool WriteLastHeader(const std::filesystem::path& headerIni, long number) {
    return WriteNumber(headerIni, "LASTHEADER", number);
}

long ReadLastHeader(const std::filesystem::path& headerIni) {
    const std::string text =
        platform::GetPrivateProfileString(kHeaderSection, "LASTHEADER", "0", 128, headerIni);
    return std::strtol(text.c_str(), nullptr, 10);
}

}  // namespace store

namespace {

// The wanted field of the last row whose "Num" equals the number, ignoring case.
const char* LookUp(std::string& result, const char* field, const std::filesystem::path& workDir,
                   const std::string& host, const std::string& group,
                   const std::string& articleNumber) {
    result.clear();
    CDbTable table;
    if (table.Open(store::kHeaderTable,
                   store::HeaderMdbPath(store::GroupFolder(workDir, host, group))) &&
        table.FindLast("Num", articleNumber, true)) {
        char buffer[4096];
        table.GetFieldText(field, "", buffer, sizeof buffer);
        result = buffer;
    }
    table.Close();
    return result.empty() ? nullptr : result.c_str();
}

}  // namespace

const char* FindMessageId(const std::filesystem::path& workDir, const std::string& host,
                          const std::string& group, const std::string& articleNumber) {
    static std::string result;
    return LookUp(result, "MESID", workDir, host, group, articleNumber);
}

const char* FindReference(const std::filesystem::path& workDir, const std::string& host,
                          const std::string& group, const std::string& articleNumber) {
    static std::string result;
    return LookUp(result, "REF", workDir, host, group, articleNumber);
}
