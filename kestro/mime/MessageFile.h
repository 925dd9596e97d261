#pragma once
// A cached article written as a message file (.eml) that mail programs read. The cache holds the
// article ready for display: header words decoded, text bodies in Shift-JIS, quoted-printable
// undone with its soft line breaks kept. The message file carries the same article in UTF-8:
// every header value with characters beyond ASCII as encoded words (RFC 2047, UTF-8), each
// text body in UTF-8 (8bit, its header saying so, soft line breaks joined), every other part as
// the cache holds it. Lines end in CR LF.
//
//   if (!WriteMessageFile(files.CacheFile(messageId), target)) ...  // nothing left behind
#include <filesystem>
#include <string>
#include <string_view>

// The message file's text for the cache file's text (its lines, ended by CR LF or LF).
std::string MessageFileText(std::string_view cached);

// Writes the message file of the cached article into target (replaced as a whole, never left
// half-written). False when the article does not open or target cannot be written.
bool WriteMessageFile(const std::filesystem::path& cacheFile, const std::filesystem::path& target);

// The name a saved article is offered under: its message id made one safe file name, ".eml".
std::string MessageFileName(const std::string& messageId);
