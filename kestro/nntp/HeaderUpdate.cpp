#include "kestro/nntp/HeaderUpdate.h"

#include <algorithm>
#include <climits>
#include <functional>

#include "kestro/nntp/HeaderLineParser.h"
#include "kestro/store/GroupCharset.h"
#include "kestro/nntp/NntpClient.h"
#include "kestro/nntp/NntpCommands.h"
#include "kestro/nntp/NntpConnection.h"
#include "kestro/nntp/Overview.h"
#include "kestro/nntp/SenderSplit.h"
#include "kestro/store/HeaderDb.h"
#include "kestro/store/HideMarking.h"

namespace nntp {

namespace fs = std::filesystem;

namespace {

// "ヘッダー読み取り中"
constexpr const char kReadingHeaders[] =
    "\x83\x77\x83\x62\x83\x5f\x81\x5b\x93\xc7\x82\xdd\x8e\xe6\x82\xe8\x92\x86";

// HEAD commands are sent ahead of the replies being read, in the order of the articles, so the
// server works on the next headers while one is stored. The depth covers the round trip (timed
// from the first commands to the first reply) at about kHeadTime of server work per header, on
// top of kMinHeadsAhead for the server's own pace, and is topped up in one write whenever half
// of it was read. Only the command bytes in flight grow with it, at most kMaxHeadsAhead commands
// of at most 17 bytes: far less than the socket buffers hold, so sending never waits on a server
// that is busy writing replies not read yet; what is received goes through the client's one
// line buffer, so memory stays the same however deep the pipeline is.
constexpr long kMinHeadsAhead = CHeaderUpdate::kMinHeadsAhead;
constexpr long kMaxHeadsAhead = 2048;
constexpr std::chrono::microseconds kHeadTime{50};

long HeadsAheadFor(std::chrono::steady_clock::duration roundTrip) {
    return std::clamp<long>(kMinHeadsAhead + static_cast<long>(roundTrip / kHeadTime),
                            kMinHeadsAhead, kMaxHeadsAhead);
}

// The articles an update asks for, in order: a whole range, or the numbers LISTGROUP gave.
class CArticleNumbers {
public:
    CArticleNumbers(long first, long last, const std::vector<long>* listed)
        : m_first(first),
          m_listed(listed),
          m_count(listed ? static_cast<long>(listed->size()) : std::max(0L, last - first + 1)) {}
    long Count() const { return m_count; }
    long At(long i) const {
        return m_listed ? (*m_listed)[static_cast<std::size_t>(i)] : m_first + i;
    }

private:
    long m_first;
    const std::vector<long>* m_listed;
    long m_count;
};

// The HEAD commands ahead, by the place of their article among the numbers asked for.
class CHeadPipeline {
public:
    CHeadPipeline(CNntpClient& client, const CArticleNumbers& numbers)
        : m_client(client), m_numbers(numbers) {}

    // Before the reply to the article at place i is read: makes sure enough commands are out.
    void Before(long i) {
        if (m_next >= m_numbers.Count() || m_next - i > m_depth / 2) return;
        if (!m_bTimed && m_sentAt == std::chrono::steady_clock::time_point{})
            m_sentAt = std::chrono::steady_clock::now();
        std::string commands;
        for (; m_next < std::min(m_numbers.Count(), i + m_depth + 1); ++m_next)
            commands += "HEAD " + std::to_string(m_numbers.At(m_next)) + "\r\n";
        m_client.Send(commands);
    }
    // The HEAD commands sent after the one at place i.
    long SentAfter(long i) const { return std::max(0L, m_next - 1 - i); }
    // The replies after the one at place i were dropped: the commands go out again after it.
    void SendAgainAfter(long i) { m_next = i + 1; }
    // After the first reply was read: the depth follows the round trip.
    void Replied() {
        if (m_bTimed) return;
        m_bTimed = true;
        m_depth = HeadsAheadFor(std::chrono::steady_clock::now() - m_sentAt);
    }

private:
    CNntpClient& m_client;
    const CArticleNumbers& m_numbers;
    long m_next = 1;  // the place of the first article not asked for yet (the first goes alone)
    long m_depth = kMinHeadsAhead;
    bool m_bTimed = false;
    std::chrono::steady_clock::time_point m_sentAt{};
};

// A server's reply as the user is shown it: printable ASCII, cut to a line's worth.
std::string ShownReply(const std::string& reply) {
    constexpr std::size_t kShownReplySize = 200;
    std::string shown;
    for (const char c : reply) {
        if (shown.size() == kShownReplySize) break;
        if (c >= ' ' && c < 0x7f) shown += c;
    }
    return shown;
}

int ClampToInt(long value) { return static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX)); }

// The range of article numbers holds more than kSparseFactor times count and kSparseSlack more.
bool IsSparse(long first, long last, long count) {
    const long span = static_cast<long>(ClampToInt(last)) - ClampToInt(first) + 1;
    return span > CHeaderUpdate::kSparseSlack &&
           count <= (span - CHeaderUpdate::kSparseSlack - 1) / CHeaderUpdate::kSparseFactor;
}

// What one update stores: header rows, senders and "LASTHEADER". Rows and senders go to their
// files in transactions of about kTransactionTime; "LASTHEADER" is written only after the commit
// that holds its row (at most every kLastHeaderInterval, and at the end), so header.ini never
// names an article that is not stored, and a process killed on the way loses at most the rows
// of the open transaction, which the next update fetches again.
class CUpdateStore {
public:
    CUpdateStore(const HeaderUpdateRequest& request, long& stored, long& lastStored, long& refused)
        : m_request(request),
          m_rows(request.files.HeaderMdb()),
          m_senders(request.senders),
          m_nStored(stored),
          m_nLastStored(lastStored),
          m_nRefused(refused) {}
    ~CUpdateStore() { Commit(true); }

    void Store(long n, const CHeaderLineParser& parser, const store::CHideRuleSet& hide) {
        // An id cut to the field could never fetch its article, nor tell it from another one
        // cut alike: such a header is left out.
        if (parser.Values().strMessageId.size() > static_cast<std::size_t>(store::kTextSize)) {
            ++m_nRefused;
            return;
        }
        if (m_nPending == 0) m_begun = Clock::now();
        HeaderRecord rec = parser.Record(n);
        if (!hide.Empty()) {
            rec.HIDE =
                store::HideMarkOf(hide, {rec.FROM, rec.SUB, rec.MESID, rec.REF, &parser.Lines()});
        }
        if (m_rows.Store(rec, !m_request.hideRules.empty())) {
            ++m_nPending;
            m_nPendingLast = n;
        }
        if (m_rows.IsOpen() && m_senders) {
            std::string name, address;
            SplitSender(parser.Values().strFrom, name, address);
            m_senders->Collect(name, address, m_request.files.Host(), m_request.files.Group());
        }
    }
    // Commits once the open transaction is kTransactionTime old.
    void CommitWhenDue() {
        if (Clock::now() - m_begun >= CHeaderUpdate::kTransactionTime) Commit(false);
    }

private:
    using Clock = std::chrono::steady_clock;

    void Commit(bool final) {
        const bool stored = m_rows.Commit();
        if (m_senders) m_senders->Commit();
        if (stored && m_nPending > 0) {
            m_nStored += m_nPending;
            m_nLastStored = m_nPendingLast;
            m_bLastHeaderDue = true;
        }
        m_nPending = 0;
        m_begun = Clock::now();
        const auto now = Clock::now();
        if (m_bLastHeaderDue &&
            (final || now - m_lastHeaderWritten >= CHeaderUpdate::kLastHeaderInterval)) {
            store::WriteLastHeader(m_request.files.HeaderIni(), m_nLastStored);
            m_bLastHeaderDue = false;
            m_lastHeaderWritten = now;
        }
    }

    const HeaderUpdateRequest& m_request;
    store::CHeaderRowWriter m_rows;
    ISenderCollector* m_senders;
    long& m_nStored;
    long& m_nLastStored;
    long& m_nRefused;
    long m_nPending = 0;      // rows stored in the open transaction
    long m_nPendingLast = 0;  // the last of them
    bool m_bLastHeaderDue = false;
    Clock::time_point m_begun = Clock::now();
    Clock::time_point m_lastHeaderWritten{};
};

}  // namespace

// ---------------------------------------------------------------------------------------------

const std::string& ReadingHeadersText() {
    static const std::string text = kReadingHeaders;
    return text;
}

std::string ReadingHeaderText(long n, long last) {
    return ReadingHeadersText() + " : " + std::to_string(n) + " / " + std::to_string(last) + " ";
}

// ---------------------------------------------------------------------------------------------

HeaderUpdateResult CHeaderUpdate::Run(const HeaderUpdateRequest& request, std::string& strMessage) {
    strMessage.clear();
    m_strReason.clear();
    m_nStored = 0;
    m_nLastStored = 0;
    m_nRefused = 0;
    m_bOverview = false;
    const store::GroupFiles& files = request.files;
    files.MakeFolder();
    // The table exists before the server is asked anything.
    store::CreateHeaderTable(files.HeaderMdb());

    CNntpClient own;
    CNntpClient& client = request.connection ? *request.connection : own;
    // A zero byte in a header line is dropped; the rest of the line and of the header is kept.
    client.DropZeroBytes(true);
    if (!request.connection) {
        client.SetPumpHook([this] { return m_view.PumpMessages(); });
        if (!OpenConnection(client, files.Host(), NntpAction::HeaderUpdate, strMessage))
            return HeaderUpdateResult::NotConnected;
    }

    HeaderUpdateResult result = HeaderUpdateResult::GroupRefused;
    long first = 0, last = 0, count = 0;
    std::string groupStatus;
    if (!SelectGroup(client, files.Group(), first, last, &count, &groupStatus)) {
        // A reply that broke off is a lost connection; a whole one refused the group.
        if (!GroupCommand(files.Group()).empty() && !client.ResponseComplete())
            result = HeaderUpdateResult::ConnectionLost;
        else
            m_strReason = ShownReply(groupStatus);
    } else {
        if (request.bLatestOnly) {
            // A LASTHEADER outside the group's range (the server renumbered or reset the
            // group) is not resumed from: the whole range is fetched again.
            const long lastHeader = store::ReadLastHeader(files.HeaderIni());
            if (lastHeader >= first && lastHeader <= last) first = lastHeader;
        }
        OverviewVerb verb = OverviewVerb::Over;
        OverviewFormat format;
        const HeaderSource source = ReadServerSettings(GetConnectionSource().iniPath,
                                                       files.Host())
                                        .headers;
        const bool needsLines =
            store::CHideRuleSet(request.hideRules, files.Host(), files.Group()).NeedsHeaderLines();
        m_bOverview = source != HeaderSource::Head &&
                      (source == HeaderSource::Overview || !needsLines) &&
                      ReadOverviewSupport(client, verb, format) &&
                      (source == HeaderSource::Overview || format.HasEveryStoredField());
        long resumeAt = first;
        result = HeaderUpdateResult::Completed;
        if (m_bOverview) result = FetchOverview(client, request, first, last, verb, format, resumeAt);
        if (!client.ResponseComplete() && !client.Abandoned() && result == HeaderUpdateResult::Completed)
            result = HeaderUpdateResult::ConnectionLost;
        if (!m_bOverview || (result == HeaderUpdateResult::Completed && resumeAt <= last)) {
            // A group whose range holds few articles has them listed (not for the overview,
            // which gives only those it has).
            std::vector<long> listed;
            const bool sparse = IsSparse(resumeAt, last, count) &&
                                ListGroupNumbers(client, files.Group(), resumeAt, last, listed);
            result = FetchRange(client, request, resumeAt, last, sparse ? &listed : nullptr,
                                !m_bOverview);
        }
    }
    if (LoginFailed(client, strMessage)) result = HeaderUpdateResult::NotConnected;
    if (result == HeaderUpdateResult::ConnectionLost)
        m_strReason = LostConnectionText(client.LastError());
    if (!request.connection) CloseConnection(client);
    return result;
}

HeaderUpdateResult CHeaderUpdate::FetchRange(CNntpClient& client,
                                             const HeaderUpdateRequest& request, long first,
                                             long last, const std::vector<long>* listed,
                                             bool bWriteRange) {
    const store::GroupFiles& files = request.files;
    const fs::path headerIni = files.HeaderIni();
    // Article numbers are 32-bit.
    first = ClampToInt(first);
    last = ClampToInt(last);
    const CArticleNumbers numbers(first, last, listed);
    if (bWriteRange) {
        m_view.SetProgressRange(static_cast<int>(first), static_cast<int>(last));
        store::WriteHeaderCount(headerIni, last);
        // "MIN" is the first article this update asks for: the range's first, or the first
        // number LISTGROUP gave.
        store::WriteHeaderMin(headerIni, numbers.Count() > 0 ? numbers.At(0) : first);
    }

    CUpdateStore stored(request, m_nStored, m_nLastStored, m_nRefused);
    const store::CHideRuleSet hide(request.hideRules, files.Host(), files.Group());
    // The first HEAD goes alone: a server that took GROUP without a login may ask for one here,
    // and a login fits only before the others are on their way. A server that asks later, among
    // the replies to HEADs sent ahead, gets the login once those replies were read and dropped;
    // the HEAD it refused then goes alone again, and the pipeline goes on after it.
    CHeadPipeline heads(client, numbers);
    const textcodec::JapaneseCharset groupCharset = store::ReadGroupCharset(files);
    for (long i = 0; i < numbers.Count(); ++i) {
        const long n = numbers.At(i);
        m_view.SetStatusText(ReadingHeaderText(n, last));
        if (!m_view.PumpMessages()) return HeaderUpdateResult::Stopped;
        m_view.SetProgressPos(static_cast<int>(n));

        CHeaderLineParser parser(request.utf8, groupCharset);
        if (hide.NeedsHeaderLines()) parser.KeepLines();
        const auto feed = [&](const std::string& line) { parser.Feed(line); };
        bool alone = i == 0;
        bool found = false;
        if (!alone) {
            heads.Before(i);
            const ReplyAhead reply = ReadPipelinedHeadReply(client, n, heads.SentAfter(i), feed);
            heads.Replied();
            found = reply == ReplyAhead::Given;
            if (reply == ReplyAhead::AskAgain) {
                heads.SendAgainAfter(i);
                alone = true;
            }
        }
        if (alone) found = ReadHead(client, n, feed);
        parser.End();
        // A header cut short by a broken (or abandoned) connection is not stored.
        if (!client.ResponseComplete()) {
            return client.Abandoned() ? HeaderUpdateResult::Stopped
                                      : HeaderUpdateResult::ConnectionLost;
        }
        if (!client.LoginFailure().empty()) return HeaderUpdateResult::ConnectionLost;
        if (found) stored.Store(n, parser, hide);
        stored.CommitWhenDue();
    }
    return HeaderUpdateResult::Completed;
}

HeaderUpdateResult CHeaderUpdate::FetchOverview(CNntpClient& client,
                                                const HeaderUpdateRequest& request, long first,
                                                long last, OverviewVerb verb,
                                                const OverviewFormat& format, long& resumeAt) {
    const store::GroupFiles& files = request.files;
    const fs::path headerIni = files.HeaderIni();
    first = ClampToInt(first);
    last = ClampToInt(last);
    resumeAt = last + 1;
    m_view.SetProgressRange(static_cast<int>(first), static_cast<int>(last));
    store::WriteHeaderCount(headerIni, last);
    store::WriteHeaderMin(headerIni, first);
    if (first > last) return HeaderUpdateResult::Completed;

    CUpdateStore stored(request, m_nStored, m_nLastStored, m_nRefused);
    const store::CHideRuleSet hide(request.hideRules, files.Host(), files.Group());
    const auto chunkLast = [&](long from) { return std::min(last, from + (kOverviewChunk - 1)); };
    // The first command goes alone (a login the server asks for fits only then); each later one
    // is sent as soon as the reply before it turned out to bring the overview, so the server
    // works on it while that reply is read and stored.
    std::string status;
    if (client.Command(OverviewCommand(verb, first, chunkLast(first)), status) == 0)
        return HeaderUpdateResult::ConnectionLost;
    bool bStatusRead = true;
    long taken = first - 1;  // the last article taken
    std::string line;
    std::vector<std::string_view> fields;
    for (long from = first; from <= last;) {
        const long to = chunkLast(from);
        if (!bStatusRead) {
            const ReplyAhead reply = ReceiveStatusAhead(client, status, 0);
            if (reply == ReplyAhead::AskAgain) {
                if (client.Command(OverviewCommand(verb, from, to), status) == 0)
                    return HeaderUpdateResult::ConnectionLost;
            } else if (reply == ReplyAhead::Skipped) {
                return client.Abandoned() ? HeaderUpdateResult::Stopped
                                          : HeaderUpdateResult::ConnectionLost;
            }
        }
        if (!client.LoginFailure().empty()) return HeaderUpdateResult::ConnectionLost;
        const bool given = HasCode(status, kOverviewFollows);
        if (!given) {
            DrainResponse(client);
            if (!client.ResponseComplete()) return HeaderUpdateResult::ConnectionLost;
            // No article in the range: the next range. Any other answer: HEAD from here on.
            if (!HasCode(status, kNoArticlesInRange)) {
                resumeAt = from;
                return HeaderUpdateResult::Completed;
            }
        }
        const long next = to + 1;
        bStatusRead = false;
        if (next <= last) {
            if (given) {
                client.Send(OverviewCommand(verb, next, chunkLast(next)));
            } else {
                if (client.Command(OverviewCommand(verb, next, chunkLast(next)), status) == 0)
                    return HeaderUpdateResult::ConnectionLost;
                bStatusRead = true;
            }
        }
        while (given && client.ReceiveLine(line) == 1) {
            long n = 0;
            if (!SplitOverviewLine(line, format, n, fields) || n < from || n > to || n <= taken)
                continue;
            taken = n;
            m_view.SetStatusText(ReadingHeaderText(n, last));
            if (!m_view.PumpMessages()) return HeaderUpdateResult::Stopped;
            m_view.SetProgressPos(static_cast<int>(n));
            CHeaderLineParser parser(request.utf8);
            if (hide.NeedsHeaderLines()) parser.KeepLines();
            long bytes = 0, lines = 0;
            FeedOverviewFields(fields, format, parser, bytes, lines);
            stored.Store(n, parser, hide);
            stored.CommitWhenDue();
        }
        // Rows of an overview cut short are stored: each line came whole.
        if (given && !client.ResponseComplete()) {
            return client.Abandoned() ? HeaderUpdateResult::Stopped
                                      : HeaderUpdateResult::ConnectionLost;
        }
        from = next;
    }
    return HeaderUpdateResult::Completed;
}

}  // namespace nntp
