#pragma once
// The NNTP reply codes the newsreader acts on, and how a reply's code is read.
#include <string>
#include <string_view>

namespace nntp {

inline constexpr std::string_view kCapabilitiesFollow = "101";  // CAPABILITIES: the list follows
inline constexpr std::string_view kServerReady = "200";         // greeting: posting allowed
inline constexpr std::string_view kCompressionActive = "206";   // COMPRESS: both ways compressed
inline constexpr std::string_view kGroupSelected = "211";       // GROUP: count first last name
inline constexpr std::string_view kListFollows = "215";         // LIST: the group list follows
inline constexpr std::string_view kArticleFollows = "220";      // ARTICLE: the article follows
inline constexpr std::string_view kHeadFollows = "221";         // HEAD: the header follows
inline constexpr std::string_view kArticleExists = "223";       // STAT: the article is there
inline constexpr std::string_view kArticlePosted = "240";       // POST: the article was accepted
inline constexpr std::string_view kSendArticle = "340";         // POST: send the article
inline constexpr std::string_view kNoSuchArticle = "423";       // HEAD, ARTICLE: no such number
inline constexpr std::string_view kNoArticleWithId = "430";     // STAT <id>: no such article
inline constexpr std::string_view kLoginRequired = "480";       // any command: log in first

// The code of a one-line reply (greeting, POST): the text before its first blank; empty when
// the reply has no blank.
std::string ReplyCode(const std::string& reply);
// The code of a status line: the text before its first blank, or the whole line without one.
std::string StatusCode(const std::string& statusLine);
// True when the status line begins with the code followed by a blank.
bool HasCode(std::string_view statusLine, std::string_view code);
// True when a status line's code announces a multi-line response.
bool IsMultiLineStatus(std::string_view statusLine);
// True when the status line (its line end may follow) answers 480: the server asks for a login.
bool AsksForLogin(std::string_view statusLine);
// True for a line shaped like a status line: three digits, then the end or a blank.
bool IsStatusLine(std::string_view line);

}  // namespace nntp
