#pragma once
// The Japanese (Shift-JIS) texts of the connection's failures.
#include <string>

#include "platform/net/TcpSocket.h"

namespace nntp {

// Not a Windows Sockets number: the connection was dropped because a reply belonged to another
// command than the one it answers (the server is out of step with the commands).
constexpr int kRepliesOutOfStep = 20101;

// The text of a Windows Sockets error number; empty when it has none.
std::string ErrorTextFor(int code);

// Why a connection that was given up ended, for the text of an operation cut short: the text of
// its error number, except for WSAENOBUFS, which the connection ends with when a response grows
// past CNntpClient::kMaxResponseSize: a response too long. Empty when there is nothing to say.
std::string LostConnectionText(int code);

// What made a TLS handshake fail, said in Japanese; empty when it cannot be told (the library's
// own text is all there is).
std::string TlsFailureText(platform::TlsFailure failure);

}  // namespace nntp
