#pragma once
// The files of one group in the working folder: the server folder, the group folder, header.mdb,
// header.ini and the article cache files. Every path to them is made here, each outside name
// (host, group, message id) turned into one safe path component.
//
//   const store::GroupFiles files(workDir, host, group);
//   files.MakeFolder();
//   CDbTable t; t.Open(store::kHeaderTable, files.HeaderMdb());
//   if (store::IsArticleCached(files.CacheFile(messageId))) ...
#include <filesystem>
#include <string>

namespace store {

class GroupFiles {
public:
    GroupFiles() = default;
    GroupFiles(std::filesystem::path workDir, std::string host, std::string group);

    const std::filesystem::path& WorkDir() const { return m_workDir; }
    const std::string& Host() const { return m_host; }
    const std::string& Group() const { return m_group; }

    // Working folder / safe(host).
    std::filesystem::path ServerFolder() const;
    // ServerFolder() / safe(group); the server folder itself when the group name is empty.
    std::filesystem::path Folder() const;
    // Creates Folder() level by level; true when it exists afterwards.
    bool MakeFolder() const;

    std::filesystem::path HeaderMdb() const;  // Folder() / "header.mdb"
    std::filesystem::path HeaderIni() const;  // Folder() / "header.ini"
    // Folder() / CacheFileName(messageId); empty when the id has no brackets.
    std::filesystem::path CacheFile(const std::string& messageId) const;
    // Folder() / the name a download of the article is written to before it becomes the cache
    // file: tag (a safe text, such as the process id) keeps downloads of different processes
    // apart. Never the name of a cache file, at most 255 bytes whatever the id; empty when the
    // id has no brackets.
    std::filesystem::path PartialCacheFile(const std::string& messageId,
                                           const std::string& tag) const;

private:
    std::filesystem::path m_workDir;
    std::string m_host;
    std::string m_group;
};

// The right to update a group's header database, held by one update at a time across every
// process: an advisory lock (flock) on the group folder's file "update.lock", given back when
// the object goes (or the process ends, however it ends). The header update of the "更新" button
// and each group of "すべて更新" take it before they fetch anything.
class GroupUpdateLock {
public:
    // Tries once, without waiting. The folder is made when it is missing. Busy() tells that
    // another update holds the lock; a lock file that cannot be made (a folder that cannot be
    // written) is not a busy group: the update goes on and meets the same fault as without it.
    explicit GroupUpdateLock(const GroupFiles& files);
    ~GroupUpdateLock();
    GroupUpdateLock(const GroupUpdateLock&) = delete;
    GroupUpdateLock& operator=(const GroupUpdateLock&) = delete;

    bool Busy() const { return m_bBusy; }

private:
    int m_fd = -1;
    bool m_bBusy = false;
};

// The message id without its enclosing angle brackets: "<a@b>" gives "a@b". Empty when the id
// does not begin with "<" and end with ">" (such an article has no cache file).
std::string MessageIdCore(const std::string& messageId);

// The cache file's name: the bracket-less id made a safe path component ending in ".ntx". An
// ordinary id gives exactly "<id without brackets>.ntx"; different ids give different names; no
// id can name a file outside the group folder. Empty when the id has no brackets.
std::string CacheFileName(const std::string& messageId);

// The tag of a name PartialCacheFile gives; empty for a name it cannot give (a cache file's name
// always ends in ".ntx", so its "tag" never is a plain number).
std::string PartialCacheTag(const std::string& fileName);

// An existing cache file of non-zero length is a cached article. A file of length zero counts as
// absent and is removed here.
bool IsArticleCached(const std::filesystem::path& cacheFile);

}  // namespace store
