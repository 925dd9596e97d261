#pragma once
// A message id the user gives (pasted into "Message-ID を開く", or taken from References) made
// into the argument of "ARTICLE <id>": it goes into a command line to the server, so anything
// that could end or split that line is refused, not cleaned.
#include <string>
#include <string_view>

namespace nntp {

// The longest message id a server takes (RFC 3977), brackets included.
inline constexpr std::size_t kMaxMessageIdSize = 250;

enum class MessageIdProblem {
    None,
    Empty,    // nothing but white space
    Blank,    // a blank, a CR, an LF or another control character inside it
    NoAt,     // no "@" between the brackets
    TooLong,  // longer than kMaxMessageIdSize
};

// The text, white space around it dropped, with its brackets (added when both are missing) in
// id. Anything but MessageIdProblem::None leaves id empty.
MessageIdProblem NormalizeMessageId(std::string_view text, std::string& id);

}  // namespace nntp
