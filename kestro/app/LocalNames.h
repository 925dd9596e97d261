#pragma once
// Names of the newsreader's local files that come from outside (server host, group name, message
// id), and the header index line. One rule shared by the header tree, the article cache,
// synchronise and the header search. Qt-free.
#include <filesystem>
#include <string>

namespace kestro {

// The message id without its enclosing angle brackets: "<a@b>" gives "a@b". Empty when the id
// does not begin with "<" and end with ">" (such an article has no cache file).
std::string MessageIdCore(const std::string& messageId);

// The cache file's name inside the group folder: the bracket-less id made a safe path component,
// then ".ntx". An ordinary id gives exactly "<id without brackets>.ntx"; different ids give
// different names; no id can name a file outside the group folder. Empty when the id has no
// brackets.
std::string ArticleCacheFileName(const std::string& messageId);

// groupFolder / ArticleCacheFileName(messageId); empty when the id has no brackets.
std::filesystem::path ArticleCachePath(const std::filesystem::path& groupFolder,
                                       const std::string& messageId);

// The server folder: working folder / safe(host).
std::filesystem::path ServerFolderPath(const std::filesystem::path& workDir,
                                       const std::string& host);

// Header index line "%d %s ,%d": row number, message id as stored, tree item handle.
std::string FormatIndexLine(long row, const std::string& messageId, long long handle);

// Reads an index line back: the handle after the last comma, the row number before the first
// blank, the message id between the first blank and the blank before the last comma. False for
// a line without a comma or a blank.
bool ParseIndexLine(const std::string& line, long* row, std::string* messageId,
                    long long* handle);

}  // namespace kestro
