/*
 * Learns how a server offers its overview database and turns overview lines into header input.
 * ReadOverviewSupport sends CAPABILITIES at most once per client (the result is stored on the
 * client), picks OVER or XOVER, and parses LIST OVERVIEW.FMT into an OverviewFormat. A caller then
 * sends OverviewCommand for a range and splits each reply line with SplitOverviewLine against that
 * format. FeedOverviewFields then rebuilds header lines from the fields for a CHeaderLineParser
 * and ends it.
 */
#include "kestro/nntp/Overview.h"

#include <strings.h>

#include <algorithm>
#include <charconv>

namespace nntp {

namespace {

// The most lines kept of a capability list or an overview format (servers send a dozen or so).
constexpr std::size_t kMaxListLines = 200;

bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool AllDigits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Anything that is not a whole non-negative decimal within long yields 0: "12a", "-3", "" and
// overflow all give 0, so a bad field reads like a missing one.
long NumberOf(std::string_view text) {
    long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value >= 0 ? value : 0;
}

// Does the capability line name the word (its first token)?
bool Names(const std::string& line, std::string_view word) {
    // With no blank, find returns npos and the whole line is kept, so both "OVER" and "OVER MSGID"
    // name OVER.
    const std::string_view first = std::string_view(line).substr(0, line.find(' '));
    return SameName(first, word);
}

}  // namespace

bool OverviewFormat::HasHeaderFields() const {
    return subject >= 0 && from >= 0 && date >= 0 && messageId >= 0 && references >= 0;
}

OverviewFormat ParseOverviewFormat(const std::vector<std::string>& lines) {
    OverviewFormat format;
    for (const std::string& received : lines) {
        std::string_view line = received;
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
        if (line.empty()) continue;
        // Every non-blank line takes the next position, even one whose name is unused, so later
        // fields keep their place: the fourth non-blank line is field 3.
        const int at = format.fields++;
        bool full = false;
        if (line.size() > 5 && SameName(line.substr(line.size() - 5), ":full")) {
            full = true;
            // Cutting four of ":full"'s five characters keeps the colon: "Content-Type:full"
            // becomes "Content-Type:", and the trimming below then reduces it to "Content-Type".
            line.remove_suffix(4);  // keeps the colon
        }
        if (line.starts_with(':')) line.remove_prefix(1);  // ":bytes", ":lines"
        if (line.ends_with(':')) line.remove_suffix(1);
        const auto take = [&](int& field, std::string_view name) {
            // Only the first line naming a field counts; a later repeat of the name is ignored.
            if (field < 0 && SameName(line, name)) field = at;
        };
        take(format.subject, "Subject");
        take(format.from, "From");
        take(format.date, "Date");
        take(format.messageId, "Message-ID");
        take(format.references, "References");
        take(format.bytes, "Bytes");
        take(format.lines, "Lines");
        if (format.contentType < 0 && SameName(line, "Content-Type")) {
            format.contentType = at;
            format.bContentTypeFull = full;
        }
    }
    return format;
}

bool ReadOverviewSupport(CNntpClient& client, OverviewVerb& verb, OverviewFormat& format) {
    std::string status, line;
    if (!client.CapabilitiesAsked()) {
        std::vector<std::string> lines;
        if (client.Command("CAPABILITIES\r\n", status) == 0) return false;
        // The whole response is read even past kMaxListLines so the connection stays in step with
        // the commands; only the first 200 lines are kept.
        while (client.ReceiveLine(line) == 1) {
            if (lines.size() < kMaxListLines) lines.push_back(line);
        }
        if (!client.ResponseComplete()) return false;
        // A reply other than 101 is stored with listed false, so the server is then treated as one
        // without a capability list (XOVER).
        client.SetCapabilities(nntp::HasCode(status, kCapabilitiesFollow), std::move(lines));
    }
    const bool listed = client.CapabilitiesListed();
    const bool over = std::ranges::any_of(client.Capabilities(),
                                          [](const std::string& l) { return Names(l, "OVER"); });
    // A server that lists its capabilities and not OVER has no overview to offer; one that has
    // no list may still know XOVER.
    if (listed && !over) return false;
    verb = listed ? OverviewVerb::Over : OverviewVerb::XOver;
    std::vector<std::string> lines;
    if (client.Command("LIST OVERVIEW.FMT\r\n", status) == 0) return false;
    const bool given = nntp::HasCode(status, kListFollows);
    // Lines are drained whatever the code, but only a 215 reply's lines are kept.
    while (client.ReceiveLine(line) == 1) {
        if (given && lines.size() < kMaxListLines) lines.push_back(line);
    }
    if (!client.ResponseComplete() || !given) return false;
    format = ParseOverviewFormat(lines);
    return format.HasHeaderFields();
}

std::string OverviewCommand(OverviewVerb verb, long first, long last) {
    return std::string(verb == OverviewVerb::Over ? "OVER " : "XOVER ") + std::to_string(first) +
           "-" + std::to_string(last) + "\r\n";
}

bool SplitOverviewLine(std::string_view line, const OverviewFormat& format, long& number,
                       std::vector<std::string_view>& fields) {
    fields.clear();
    const std::size_t tab = line.find('\t');
    const std::string_view digits = line.substr(0, tab);
    // At most ten digits are accepted; a value beyond long's range still reads as 0 through
    // NumberOf.
    if (tab == std::string_view::npos || !AllDigits(digits) || digits.size() > 10) return false;
    number = NumberOf(digits);
    for (std::size_t start = tab + 1;;) {
        const std::size_t next = line.find('\t', start);
        // With no further tab, substr(start, npos) takes the rest as the last field, so a trailing
        // tab gives an empty last field.
        fields.push_back(line.substr(start, next == std::string_view::npos ? next : next - start));
        if (next == std::string_view::npos) break;
        start = next + 1;
    }
    // A line must reach the highest position read here and never fewer than seven fields: with
    // every position at most 6, needed is 7. Content-Type is left out, so a line may stop short of
    // it.
    const int needed = std::max({format.subject, format.from, format.date, format.messageId,
                                 format.references, format.bytes, format.lines, 6}) +
                       1;
    if (static_cast<int>(fields.size()) < needed ||
        static_cast<int>(fields.size()) > format.fields)
        return false;
    // Fields left off at the line's end become empty views, so every position of the format can be
    // indexed.
    fields.resize(static_cast<std::size_t>(format.fields));
    return true;
}

void FeedOverviewFields(const std::vector<std::string_view>& fields, const OverviewFormat& format,
                        CHeaderLineParser& parser, long& bytes, long& lines) {
    const auto field = [&](int at) {
        return at >= 0 && at < static_cast<int>(fields.size()) ? fields[static_cast<std::size_t>(at)]
                                                              : std::string_view();
    };
    const auto feed = [&](const char* name, int at) {
        parser.Feed(std::string(name) + ": " + std::string(field(at)));
    };
    feed("Message-ID", format.messageId);
    feed("From", format.from);
    feed("Subject", format.subject);
    feed("Date", format.date);
    feed("References", format.references);
    if (format.contentType >= 0) {
        std::string_view value = field(format.contentType);
        constexpr std::string_view kName = "Content-Type:";
        // A full field carries its own name; that name and one following blank are cut so the
        // value is not fed as "Content-Type: Content-Type: …".
        if (format.bContentTypeFull && value.size() >= kName.size() &&
            SameName(value.substr(0, kName.size()), kName)) {
            value.remove_prefix(kName.size());
            if (value.starts_with(' ')) value.remove_prefix(1);
        }
        if (!value.empty()) parser.Feed("Content-Type: " + std::string(value));
    }
    parser.End();
    bytes = NumberOf(field(format.bytes));
    lines = NumberOf(field(format.lines));
}

}  // namespace nntp
