/*
 * Reads an NNTP reply's code in the ways callers need: the text before the first blank, a match
 * against one code, membership in the multi-line set, the 480 login demand, and a status line's
 * shape.
 */
#include "kestro/nntp/NntpReplies.h"

namespace nntp {

std::string ReplyCode(const std::string& reply) {
    const std::size_t blank = reply.find(' ');
    // Unlike StatusCode, a reply with no blank yields an empty code rather than the whole line.
    return blank == std::string::npos ? std::string() : reply.substr(0, blank);
}

std::string StatusCode(const std::string& statusLine) {
    return statusLine.substr(0, statusLine.find(' '));
}

bool HasCode(std::string_view statusLine, std::string_view code) {
    return statusLine.size() > code.size() && statusLine.starts_with(code) &&
           statusLine[code.size()] == ' ';
}

bool IsMultiLineStatus(std::string_view statusLine) {
    // A code is read only when it is exactly three characters long: "2150" is refused, but a bare
    // "215" is accepted.
    if (statusLine.size() < 3 || (statusLine.size() > 3 && statusLine[3] != ' ')) return false;
    const std::string_view code = statusLine.substr(0, 3);
    for (std::string_view multi :
         {"100", "101", "215", "220", "221", "222", "224", "225", "230", "231", "282"}) {
        if (code == multi) return true;
    }
    return false;
}

bool AsksForLogin(std::string_view statusLine) {
    if (!statusLine.starts_with(kLoginRequired)) return false;
    const std::string_view rest = statusLine.substr(kLoginRequired.size());
    // "480", "480 text" and "480\r\n" count as a login demand, while "4801" does not.
    return rest.empty() || rest[0] == ' ' || rest[0] == '\r' || rest[0] == '\n';
}

bool IsStatusLine(std::string_view line) {
    const auto digit = [&](std::size_t i) { return line[i] >= '0' && line[i] <= '9'; };
    return line.size() >= 3 && digit(0) && digit(1) && digit(2) &&
           (line.size() == 3 || line[3] == ' ');
}

}  // namespace nntp
