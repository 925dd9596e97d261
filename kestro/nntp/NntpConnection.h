#pragma once
// Opening and closing a connection of the newsreader's network actions: the greeting check, TLS
// (NNTPS or STARTTLS), the login the server's settings name and the one made on demand, and the
// closing lines. Messages are Shift-JIS text for a message box.
#include <chrono>
#include <string>

#include "kestro/nntp/NntpClient.h"
#include "kestro/nntp/ServerSettings.h"

namespace nntp {

enum class NntpAction { ServerSearch, HeaderUpdate, ArticleDisplay, Synchronise, Posting };

// Opens an action's connection: SetHost, Startup, Connect(host, port), then the greeting, whose
// code must be exactly "200". On failure: Cleanup is done, no closing lines are sent, and
// strMessage is the text to show (empty when the connection was abandoned: show nothing). A
// greeting that could not be received (no byte within the idle limit, or a line that never
// ends) is told like a failed Connect.
// The server's settings (ServerSettings.h, from GetConnectionSource) give the port and, when
// set, TLS from the first byte (NNTPS) or after the greeting (STARTTLS), and a login (AUTHINFO
// USER/PASS) after that. A refused certificate, STARTTLS or login ends the connection with its
// message; a password is never sent over plain text unless the settings allow it. Last comes
// COMPRESS DEFLATE, when the server offers it and the settings want it (CompressionPays).
bool OpenConnection(CNntpClient& client, const std::string& host, NntpAction action,
                    std::string& strMessage);

// A command the server answered 480 (log in first) is sent again after a login made then (see
// CNntpClient::Command): the login of the settings, or one the user gives when the settings
// name no user (kept in the settings once the server took it). True when the server's demand
// went unmet: the operation ends as failing, with strMessage the text to show (empty when the
// connection was abandoned).
bool LoginFailed(const CNntpClient& client, std::string& strMessage);

// The closing lines after a greeting of 200: "QUIT\r\n" then "EXIT\r\n", no reply read, Cleanup.
void CloseConnection(CNntpClient& client);

// How long a connection took to be made (the name looked up, the TCP handshake) and its server
// to answer CAPABILITIES.
struct ConnectionTimes {
    std::chrono::steady_clock::duration connect{};
    std::chrono::steady_clock::duration answer{};
};
// Whether a connection asks for COMPRESS DEFLATE (once the server offered it) under the setting.
// Automatic compresses where the link, not the processors, is the limit: a server reached in
// kNearConnect or longer is far away; one reached sooner is on this machine or a local network,
// whose link carries the bytes faster than deflating them on the server and inflating them here
// saves, unless its answers take kSlowAnswer or longer (a relay or tunnel over a slow link; the
// bound is well above what a busy machine adds to a near server's answer).
inline constexpr std::chrono::milliseconds kNearConnect{10};
inline constexpr std::chrono::milliseconds kSlowAnswer{30};
bool CompressionPays(Compression setting, const ConnectionTimes& times);

// The message for a failed Connect of the given action.
std::string ConnectFailureMessage(NntpAction action, int lastError, const std::string& errorText);
// The message for a greeting other than 200; code is the text before the greeting's first blank.
std::string GreetingFailureMessage(const std::string& code);

}  // namespace nntp
