#include "kestro/nntp/NntpCommands.h"

#include <climits>

#include "platform/net/WsaError.h"

namespace nntp {

namespace {

// A command argument must stay one word of one line.
bool IsCommandWord(const std::string& word) {
    if (word.empty()) return false;
    for (unsigned char c : word) {
        if (c <= ' ' || c == 0x7f) return false;
    }
    return true;
}

long LeadingNumber(const std::string& token) {
    long value = 0;
    for (char c : token) {
        if (c < '0' || c > '9') break;
        const int digit = c - '0';
        if (value > (LONG_MAX - digit) / 10) return LONG_MAX;
        value = value * 10 + digit;
    }
    return value;
}

// The leading zeros of a number text dropped.
std::string_view WithoutLeadingZeros(std::string_view digits) {
    const std::size_t first = digits.find_first_not_of('0');
    return first == std::string_view::npos ? std::string_view("0") : digits.substr(first);
}

bool AllDigits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// False when the status line of an article's reply ("220 n <id>", "221 n <id>") names another
// article than number: the reply belongs to another command. A status without a number, or a
// number text that is no number, is taken as it comes.
bool NamesArticle(const std::string& status, const std::string& number) {
    const std::size_t blank = status.find(' ');
    if (blank == std::string::npos) return true;
    std::string_view named(status);
    named = named.substr(blank + 1);
    named = named.substr(0, named.find(' '));
    if (!AllDigits(named) || !AllDigits(number)) return true;
    return WithoutLeadingZeros(named) == WithoutLeadingZeros(number);
}

// True when the status line ("221 n <id> ...") names exactly the article number asked for.
bool NamesNumber(const std::string& status, long number) {
    const std::size_t blank = status.find(' ');
    if (blank == std::string::npos) return false;
    std::string_view named(status);
    named = named.substr(blank + 1);
    named = named.substr(0, named.find(' '));
    return AllDigits(named) && WithoutLeadingZeros(named) == std::to_string(number);
}

void ReadBody(CNntpClient& client, const LineSink& onLine) {
    std::string line;
    while (client.ReceiveLine(line) == 1) {
        if (onLine) onLine(line);
    }
}

// An article reply after its status line: the article when the status is 220 and names it.
bool ArticleReplyAfter(CNntpClient& client, const std::string& status, const std::string& number,
                       const LineSink& onArticleLine) {
    if (!nntp::HasCode(status, nntp::kArticleFollows)) {
        DrainResponse(client);
        return false;
    }
    if (!NamesArticle(status, number)) {
        client.AbortConnection(kRepliesOutOfStep);
        return false;
    }
    ReadBody(client, onArticleLine);
    return true;
}

}  // namespace

bool ParseGroupReply(const std::string& reply, long& first, long& last, long* count) {
    // Only the first four blank-separated tokens are looked at.
    std::string tokens[4];
    std::size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        const std::size_t blank = reply.find(' ', start);
        tokens[i] =
            reply.substr(start, blank == std::string::npos ? std::string::npos : blank - start);
        if (blank == std::string::npos) break;
        start = blank + 1;
    }
    first = 0;
    last = 0;
    if (count) *count = 0;
    if (tokens[0] != nntp::kGroupSelected) return false;
    if (count) *count = LeadingNumber(tokens[1]);
    first = LeadingNumber(tokens[2]);
    last = LeadingNumber(tokens[3]);
    return true;
}

std::string GroupCommand(const std::string& group) {
    if (!IsCommandWord(group)) return {};
    return "GROUP " + group + "\r\n";
}

bool SelectGroup(CNntpClient& client, const std::string& group, long& first, long& last,
                 long* count, std::string* status) {
    first = 0;
    last = 0;
    if (status) status->clear();
    const std::string command = GroupCommand(group);
    if (command.empty()) return false;
    std::string reply;
    client.Command(command, reply);
    DrainResponse(client);
    if (status) *status = reply;
    // A reply cut off by a broken (or dropped) connection is no answer.
    return client.ResponseComplete() && ParseGroupReply(reply, first, last, count);
}

bool ListGroupNumbers(CNntpClient& client, const std::string& group, long first, long last,
                      std::vector<long>& numbers) {
    numbers.clear();
    if (!IsCommandWord(group)) return false;
    std::string status;
    const std::string command =
        "LISTGROUP " + group + " " + std::to_string(first) + "-" + std::to_string(last) + "\r\n";
    if (client.Command(command, status) == 0) return false;
    DrainResponse(client);
    if (!client.ResponseComplete() || !nntp::HasCode(status, nntp::kGroupSelected)) return false;
    // The line reader takes a 211 for GROUP's one line: the list after it is read line by line
    // here, up to its "." line, within the bound of any response.
    std::size_t bytes = 0;
    std::string line;
    while (client.ReceiveReply(line) > 0) {
        bytes += line.size();
        if (bytes > CNntpClient::kMaxResponseSize) {
            client.AbortConnection(platform::WSAENOBUFS);
            break;
        }
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        if (line == ".") return true;
        // Only numbers of the range, rising: a line out of order or repeated is not asked twice.
        if (!AllDigits(line)) continue;
        const long number = LeadingNumber(line);
        if (number >= first && number <= last && (numbers.empty() || number > numbers.back()))
            numbers.push_back(number);
    }
    numbers.clear();
    return false;
}

void DrainResponse(CNntpClient& client) {
    std::string line;
    while (client.ReceiveLine(line) == 1) {}
}

namespace {

// A HEAD reply after its status line: the header lines when the status is 221 and names number.
// Every 221 names its article, so one that names another, or none, answers another command; so
// does a line that is no status line at all (the rest of a reply that ran on past its end).
bool HeadReplyAfter(CNntpClient& client, const std::string& status, long number,
                    const LineSink& onHeaderLine) {
    if (!status.empty() && !nntp::IsStatusLine(status)) {
        client.AbortConnection(kRepliesOutOfStep);
        return false;
    }
    if (nntp::HasCode(status, nntp::kNoSuchArticle) ||
        nntp::StatusCode(status) != nntp::kHeadFollows) {
        DrainResponse(client);
        return false;
    }
    if (!NamesNumber(status, number)) {
        client.AbortConnection(kRepliesOutOfStep);
        return false;
    }
    std::string line;
    while (client.ReceiveLine(line) == 1) {
        // Header lines are "Name: value" or continuations: a status line here is the next reply,
        // come before this one ended.
        if (nntp::IsStatusLine(line)) {
            client.AbortConnection(kRepliesOutOfStep);
            return false;
        }
        if (onHeaderLine) onHeaderLine(line);
    }
    return true;
}

// The status line of a reply to a command sent ahead of others. False when none came, or when it
// asks for a login, which cannot fit between replies already on their way (the connection is
// then dropped and LoginFailure tells why).
bool ReceiveStatusAhead(CNntpClient& client, std::string& status) {
    if (client.ReceiveLine(status) == 0) return false;
    if (nntp::AsksForLogin(status)) {
        client.LoginRequiredAhead();
        return false;
    }
    return true;
}

}  // namespace

ReplyAhead ReceiveStatusAhead(CNntpClient& client, std::string& status, long repliesBehind) {
    if (client.ReceiveLine(status) == 0) return ReplyAhead::Skipped;
    if (!nntp::AsksForLogin(status)) return ReplyAhead::Given;
    return client.LoginAhead(repliesBehind) ? ReplyAhead::AskAgain : ReplyAhead::Skipped;
}

bool ReadHeadReply(CNntpClient& client, long number, const LineSink& onHeaderLine) {
    std::string status;
    return ReceiveStatusAhead(client, status) &&
           HeadReplyAfter(client, status, number, onHeaderLine);
}

ReplyAhead ReadPipelinedHeadReply(CNntpClient& client, long number, long repliesBehind,
                                  const LineSink& onHeaderLine) {
    std::string status;
    const ReplyAhead reply = ReceiveStatusAhead(client, status, repliesBehind);
    if (reply != ReplyAhead::Given) return reply;
    return HeadReplyAfter(client, status, number, onHeaderLine) ? ReplyAhead::Given
                                                                : ReplyAhead::Skipped;
}

// A 480 that stays after the login is read to its end by HeadReplyAfter; LoginFailure tells why.
bool ReadHead(CNntpClient& client, long number, const LineSink& onHeaderLine) {
    std::string status;
    return client.Command("HEAD " + std::to_string(number) + "\r\n", status) != 0 &&
           HeadReplyAfter(client, status, number, onHeaderLine);
}

std::string ArticleCommand(const std::string& number) {
    if (!IsCommandWord(number)) return {};
    return "ARTICLE " + number + "\r\n";
}

bool ReadArticle(CNntpClient& client, const std::string& number, const LineSink& onArticleLine) {
    const std::string command = ArticleCommand(number);
    if (command.empty()) return false;
    std::string status;
    if (client.Command(command, status) == 0) return false;
    return ArticleReplyAfter(client, status, number, onArticleLine);
}

ReplyAhead ReadPipelinedArticleReply(CNntpClient& client, const std::string& number,
                                     long repliesBehind, const LineSink& onArticleLine) {
    std::string status;
    const ReplyAhead reply = ReceiveStatusAhead(client, status, repliesBehind);
    if (reply != ReplyAhead::Given) return reply;
    return ArticleReplyAfter(client, status, number, onArticleLine) ? ReplyAhead::Given
                                                                    : ReplyAhead::Skipped;
}

bool BeginPost(CNntpClient& client, std::string& strReply) {
    strReply.clear();
    if (client.Command("POST\r\n", strReply) != 0) strReply += "\r\n";
    DrainResponse(client);
    if (!client.ResponseComplete()) strReply.clear();
    return nntp::ReplyCode(strReply) == nntp::kSendArticle;
}

bool SendPostLine(CNntpClient& client, const std::string& line) {
    std::string_view rest = line;
    if (rest.ends_with('\n')) rest.remove_suffix(1);
    bool ok = true;
    for (;;) {
        const std::size_t lf = rest.find('\n');
        std::string_view piece = rest.substr(0, lf);
        while (piece.ends_with('\r')) piece.remove_suffix(1);
        std::string out;
        out.reserve(piece.size() + 3);
        if (piece.starts_with('.')) out += '.';
        out.append(piece);
        out += "\r\n";
        if (client.Send(out) != static_cast<int>(out.size())) ok = false;
        if (lf == std::string_view::npos) break;
        rest.remove_prefix(lf + 1);
    }
    return ok;
}

bool EndPost(CNntpClient& client, std::string& strReply) {
    strReply.clear();
    client.Send(".\r\n");
    client.ReceiveReply(strReply);
    return nntp::ReplyCode(strReply) == nntp::kArticlePosted;
}

}  // namespace nntp
