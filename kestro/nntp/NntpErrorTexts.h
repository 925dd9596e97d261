#pragma once
// The Japanese (Shift-JIS) texts of the connection's failures.
#include <string>

#include "platform/net/TcpSocket.h"

namespace nntp {

// The text of a Windows Sockets error number; empty when it has none.
std::string ErrorTextFor(int code);

// What made a TLS handshake fail, said in Japanese; empty when it cannot be told (the library's
// own text is all there is).
std::string TlsFailureText(platform::TlsFailure failure);

}  // namespace nntp
