#pragma once
// The NNTP commands of the newsreader's network actions: GROUP, HEAD, ARTICLE and POST (LIST is
// CNntpClient::List; the connection is opened and closed by NntpConnection.h). Every reply read
// line by line is read to its end before the operation returns, so the next command always reads
// its own reply. Messages are Shift-JIS text for a message box.
#include <functional>
#include <string>
#include <vector>

#include "kestro/nntp/NntpClient.h"

namespace nntp {

// GROUP reply: true when token 1 is exactly "211"; first and last are the leading digits of
// tokens 3 and 4 (0 when a token has none), count (when asked for) those of token 2.
bool ParseGroupReply(const std::string& reply, long& first, long& last, long* count = nullptr);
// Sends "GROUP name\r\n" and parses the reply. False (nothing sent) for a name holding a blank
// or a control character. After a GROUP that was sent, the client's ResponseComplete tells a
// refused group (true) from a reply that broke off (false).
// status, when given, receives the reply's status line (empty when none came).
bool SelectGroup(CNntpClient& client, const std::string& group, long& first, long& last,
                 long* count = nullptr, std::string* status = nullptr);

// Sends "LISTGROUP name first-last\r\n" (RFC 3977) and reads the numbers of the articles the
// server has in that range, in its order, each at most once: true when the reply was 211 and came
// whole. False (numbers empty) for another reply, one cut off, or a name SelectGroup refuses.
bool ListGroupNumbers(CNntpClient& client, const std::string& group, long first, long last,
                      std::vector<long>& numbers);

// The command SelectGroup sends, "GROUP name\r\n"; empty for a name it refuses.
std::string GroupCommand(const std::string& group);

// Receives one line of the response, for the lines after the status line.
using LineSink = std::function<void(const std::string& line)>;

// Reads and drops the rest of the current response, up to its end-of-response marker.
void DrainResponse(CNntpClient& client);

// Reads the reply to a "HEAD number\r\n" sent before (HEAD commands may be sent ahead of their
// replies). True when the status is 221 (not "423 "); each header line is then given to
// onHeaderLine (the terminating "." line is not). A "423 " reply, an empty line, another code or
// a closed connection skips the article. The reply is read to its end in every case. A reply
// that belongs to another command (a 221 that does not name number, a first line that is no
// status line, or a status line among the header lines) aborts the connection
// (AbortConnection with kRepliesOutOfStep): the server is out of step with the commands. A 480 reply (log in first) ends the connection the same way, and
// LoginFailed tells it: without knowing the replies on their way behind it, no login fits
// (ReadPipelinedHeadReply knows them).
bool ReadHeadReply(CNntpClient& client, long number, const LineSink& onHeaderLine);
// What the reply to a command sent ahead of others brought.
enum class ReplyAhead {
    Skipped,   // nothing to take: as ReadHeadReply's false
    Given,     // the lines were given (221 to HEAD, 220 to ARTICLE)
    AskAgain,  // 480, and the login was made then: this command and every one sent after it
               // are to be sent again
};
// Reads the reply to "HEAD number" as ReadHeadReply does, with repliesBehind replies on their
// way behind it: a 480 reply gets the login the connection may still make
// (CNntpClient::LoginAhead reads and drops those replies first). A login that is not made, or
// not taken, ends the operation with LoginFailure telling why, as for ReadHeadReply.
ReplyAhead ReadPipelinedHeadReply(CNntpClient& client, long number, long repliesBehind,
                                  const LineSink& onHeaderLine);
// The status line of a reply to a command sent ahead of others, with repliesBehind replies on
// their way behind it: Given when it came (the rest of the reply follows through ReceiveLine),
// Skipped when none came, AskAgain when it answered 480 and the login was made (see
// ReadPipelinedHeadReply).
ReplyAhead ReceiveStatusAhead(CNntpClient& client, std::string& status, long repliesBehind);
// Sends HEAD number alone and reads its reply as ReadHeadReply does; a server that asks for a
// login first gets the one the connection makes on demand (CNntpClient::Command), and a demand
// left unmet returns false with LoginFailure telling why.
bool ReadHead(CNntpClient& client, long number, const LineSink& onHeaderLine);

// Sends "ARTICLE number\r\n" with the number text as stored. True when the status line begins
// with "220 "; each article line is then given to onArticleLine (the terminating "." line is
// not). The reply is read to its end in every case. False (nothing sent) for a number text
// holding a blank or a control character. A status that names another article number aborts the
// connection with kRepliesOutOfStep.
bool ReadArticle(CNntpClient& client, const std::string& number, const LineSink& onArticleLine);
// The command ReadArticle sends, "ARTICLE number\r\n"; empty for a number text it refuses.
std::string ArticleCommand(const std::string& number);
// The reply to "ARTICLE number" sent before (ARTICLE commands may be sent ahead of their
// replies), read as ReadArticle reads it, with repliesBehind replies on their way behind it: a
// 480 reply is met as ReadPipelinedHeadReply meets it.
ReplyAhead ReadPipelinedArticleReply(CNntpClient& client, const std::string& number,
                                     long repliesBehind, const LineSink& onArticleLine);

// Sends "POST\r\n"; true when the reply's code is "340". strReply is the reply as received.
bool BeginPost(CNntpClient& client, std::string& strReply);
// Sends one line of the article with "\r\n"; a line that begins with "." goes out with the dot
// doubled, and a line holding line ends goes out as several lines. False when sending failed.
bool SendPostLine(CNntpClient& client, const std::string& line);
// Sends ".\r\n"; true when the reply's code is "240". Otherwise strReply is the whole reply text,
// line end included, to be shown as it came.
bool EndPost(CNntpClient& client, std::string& strReply);

}  // namespace nntp
