#pragma once
// How a long network operation ended. "更新", "同期", an article's download and "投稿" tell their
// ends in these terms, and OutcomeText is the one place that turns an end cut short into the text
// the window shows.
#include <string>

namespace nntp {

enum class NntpAction;

enum class Outcome {
    Completed,       // everything asked for was done
    NotConnected,    // no connection, a bad greeting, or the server's demand for a login unmet;
                     // the operation's message says why (empty: abandoned)
    GroupRefused,    // GROUP was not answered with 211
    Stopped,         // stopped by the user or by the closing window, after the last whole item
    ConnectionLost,  // the connection broke off or timed out, or the server went out of step
};

// The text (Shift-JIS) that tells the user how an operation cut short ended and, for "更新" and
// "同期", how many headers or articles it stored (stored). reason, when not empty, says why (the
// connection's error text, the server's reply to GROUP) and follows on a line of its own. Empty
// when the end needs no text: Completed, NotConnected (its message comes from opening the
// connection), a refused GROUP of "同期" (the "更新" it runs first has told it), and the
// outcomes an action does not have.
std::string OutcomeText(NntpAction action, Outcome outcome, long stored,
                        const std::string& reason = {});

}  // namespace nntp
