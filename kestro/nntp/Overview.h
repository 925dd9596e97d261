#pragma once
// A server's overview database as the header update reads it: the field order LIST
// OVERVIEW.FMT gives, the OVER (XOVER) command over a range, and one overview line turned into
// the header lines a HEAD reply would have brought for the stored fields.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "kestro/nntp/HeaderLineParser.h"
#include "kestro/nntp/NntpCommands.h"

namespace nntp {

inline constexpr std::string_view kOverviewFollows = "224";  // OVER, XOVER: the lines follow
inline constexpr std::string_view kNoArticlesInRange = "423";

// Where each field stands in an overview line, counted after the article number; -1 when the
// server's overview does not carry it.
struct OverviewFormat {
    int subject = -1, from = -1, date = -1, messageId = -1, references = -1;
    int bytes = -1, lines = -1;
    int contentType = -1;
    bool bContentTypeFull = false;  // the field holds "Content-Type: value"
    int fields = 0;                 // how many fields the format names

    // Subject, From, Date, Message-ID and References are there.
    bool HasHeaderFields() const;
    // Those and Content-Type (as a full field): every field the header update stores.
    bool HasEveryStoredField() const { return HasHeaderFields() && contentType >= 0; }
};

// The format from the lines of a LIST OVERVIEW.FMT reply (RFC 3977, RFC 2980: "Bytes:" and
// ":bytes" alike), names compared without regard to case.
OverviewFormat ParseOverviewFormat(const std::vector<std::string>& lines);

// Which command reads the overview.
enum class OverviewVerb { Over, XOver };

// Asks the server how it reads its overview: OVER when the capabilities list it, XOVER when the
// server has no capability list (an older server, RFC 2980), and then LIST OVERVIEW.FMT. False
// when it offers no overview, or the format could not be read (the connection is in step with
// the commands either way unless it broke).
bool ReadOverviewSupport(CNntpClient& client, OverviewVerb& verb, OverviewFormat& format);

// "OVER first-last\r\n" (or XOVER).
std::string OverviewCommand(OverviewVerb verb, long first, long last);

// One line of an overview reply split into the article number and its fields (views into line).
// False for a line that is no overview line of format: a number that is not one, fewer fields
// than the first seven, or more than the format names (a TAB inside a value moves every field
// after it). Full fields missing at the end of a line read as empty.
bool SplitOverviewLine(std::string_view line, const OverviewFormat& format, long& number,
                       std::vector<std::string_view>& fields);

// Gives parser the header lines of the stored fields, as HEAD would have brought them, and ends
// it. Bytes and lines are set from their fields (0 when missing or not a number).
void FeedOverviewFields(const std::vector<std::string_view>& fields, const OverviewFormat& format,
                        CHeaderLineParser& parser, long& bytes, long& lines);

}  // namespace nntp
