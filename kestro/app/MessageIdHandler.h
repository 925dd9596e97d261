#pragma once
// "Message-ID を開く": an article of the current server opened by its message id, pasted in with
// or without its brackets. The id goes into a command line to the server ("ARTICLE <id>"), so an
// id with a blank, a line end or without "@" is refused with a message and nothing is sent. The
// article comes into the current group's article cache as any article (from there the window
// shows it); the download can be stopped as the other long operations can.
#include <QString>
#include <filesystem>

#include "kestro/app/HandlerHost.h"
#include "kestro/nntp/MessageIdInput.h"

namespace kestro {

class CMessageIdHandler {
public:
    explicit CMessageIdHandler(IHandlerHost& host) : m_host(host) {}

    // The cache file of the article the text names, fetched when it is not cached yet; empty
    // (the status line or a message says why) when there is none to show.
    std::filesystem::path Open(const QString& text);

    // The message for an id that is refused.
    static QString ProblemText(nntp::MessageIdProblem problem);

private:
    IHandlerHost& m_host;
};

}  // namespace kestro
