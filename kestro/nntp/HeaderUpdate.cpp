#include "kestro/nntp/HeaderUpdate.h"

#include <strings.h>

#include <algorithm>
#include <climits>
#include <functional>

#include "kestro/nntp/NntpClient.h"
#include "kestro/nntp/NntpCommands.h"
#include "kestro/store/HeaderDb.h"
#include "textcodec/CTextConverter.h"

namespace fs = std::filesystem;

namespace {

// "ヘッダー読み取り中"
constexpr const char kReadingHeaders[] =
    "\x83\x77\x83\x62\x83\x5f\x81\x5b\x93\xc7\x82\xdd\x8e\xe6\x82\xe8\x92\x86";

// The sender split works in two buffers of this size, terminating zero included.
constexpr std::size_t kSenderBufferSize = 1024;

// text + tail, cut so the result holds at most size bytes and ends on a character boundary.
void AppendCut(std::string& text, const std::string& tail, std::size_t size) {
    if (text.size() >= size) return;
    text += store::CutToFieldSize(tail, size - text.size());
}

std::string Cut(const std::string& text, std::size_t size) {
    return store::CutToFieldSize(text, size);
}

// Byte offset of the first single-byte character c, skipping double-byte characters (whose
// second byte may equal c); npos when there is none.
std::size_t FindChar(const std::string& text, char c) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == c) return i;
        if (CTextConverter::IsLeadByte(static_cast<unsigned char>(text[i]))) ++i;
    }
    return std::string::npos;
}

void Trim(std::string& s) {
    const std::size_t begin = s.find_first_not_of(' ');
    if (begin == std::string::npos) {
        s.clear();
        return;
    }
    s = s.substr(begin, s.find_last_not_of(' ') - begin + 1);
}

void RemoveLeading(std::string& s, char c) {
    if (!s.empty() && s.front() == c) s.erase(0, 1);
}

void RemoveTrailing(std::string& s, char c) {
    if (!s.empty() && s.back() == c) s.pop_back();
}

// HEAD commands are sent ahead of the replies being read, in the order of the articles, so the
// server works on the next headers while one is stored. The depth covers the round trip (timed
// from the first commands to the first reply) at about kHeadTime of server work per header, on
// top of kMinHeadsAhead for the server's own pace, and is topped up in one write whenever half
// of it was read. Only the command bytes in flight grow with it, at most kMaxHeadsAhead commands
// of at most 17 bytes: far less than the socket buffers hold, so sending never waits on a server
// that is busy writing replies not read yet; what is received goes through the client's one
// line buffer, so memory stays the same however deep the pipeline is.
constexpr long kMinHeadsAhead = 256;
constexpr long kMaxHeadsAhead = 2048;
constexpr std::chrono::microseconds kHeadTime{50};

long HeadsAheadFor(std::chrono::steady_clock::duration roundTrip) {
    return std::clamp<long>(kMinHeadsAhead + static_cast<long>(roundTrip / kHeadTime),
                            kMinHeadsAhead, kMaxHeadsAhead);
}

class CHeadPipeline {
public:
    CHeadPipeline(CNntpClient& client, long first, long last)
        : m_client(client), m_next(first), m_last(last) {}

    // Before the reply to article n is read: makes sure enough commands are out.
    void Before(long n) {
        if (m_next > m_last || m_next - n > m_depth / 2) return;
        if (!m_bTimed && m_sentAt == std::chrono::steady_clock::time_point{})
            m_sentAt = std::chrono::steady_clock::now();
        std::string commands;
        for (; m_next <= std::min(m_last, n + m_depth); ++m_next)
            commands += "HEAD " + std::to_string(m_next) + "\r\n";
        m_client.Send(commands);
    }
    // The HEAD commands sent after article n's.
    long SentAfter(long n) const { return std::max(0L, m_next - 1 - n); }
    // The replies after article n's were dropped: the commands go out again after it.
    void SendAgainAfter(long n) { m_next = n + 1; }
    // After the first reply was read: the depth follows the round trip.
    void Replied() {
        if (m_bTimed) return;
        m_bTimed = true;
        m_depth = HeadsAheadFor(std::chrono::steady_clock::now() - m_sentAt);
    }

private:
    CNntpClient& m_client;
    long m_next;  // the first article not asked for yet
    long m_last;
    long m_depth = kMinHeadsAhead;
    bool m_bTimed = false;
    std::chrono::steady_clock::time_point m_sentAt{};
};

int ClampToInt(long value) { return static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX)); }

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

    void Store(long n, const CHeaderLineParser& parser) {
        // An id cut to the field could never fetch its article, nor tell it from another one
        // cut alike: such a header is left out.
        if (parser.Values().strMessageId.size() > static_cast<std::size_t>(store::kTextSize)) {
            ++m_nRefused;
            return;
        }
        if (m_nPending == 0) m_begun = Clock::now();
        if (m_rows.Store(parser.Record(n))) {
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

void CHeaderLineParser::Feed(const std::string& received) {
    m_join.Take(received, [this](const std::string& line) { FeedLine(line); });
}

void CHeaderLineParser::End() {
    m_join.End([this](const std::string& line) { FeedLine(line); });
}

void CHeaderLineParser::FeedLine(const std::string& received) {
    const bool bContinuation = !received.empty() && (received[0] == '\t' || received[0] == ' ');
    // A fold between two encoded words goes with the white space around it.
    const std::string line = CTextConverter::JisToSjis(CTextConverter::DecodeHeaderWords(
        received, bContinuation && m_bEndsInWord, m_bEndsInWord, m_utf8));
    if (bContinuation) {
        // A continuation, joined as textcodec::UnfoldTail says; References are a list of ids,
        // which must stay apart.
        std::string* value = Current();
        if (!value) return;
        const std::string tail = textcodec::UnfoldTail(
            *value, line,
            m_state == State::References ? textcodec::FoldRule::List : textcodec::FoldRule::Text);
        AppendCut(*value, tail, m_state == State::References ? kReferencesSize - 1 : kValueSize);
        return;
    }
    m_state = State::None;
    static constexpr struct {
        const char* name;
        std::size_t length;
        State state;
    } kNames[] = {
        {"Content-Type:", 13, State::ContentType},
        {"Message-ID:", 11, State::MessageId},
        {"References:", 11, State::References},
        {"Subject:", 8, State::Subject},
        {"From:", 5, State::From},
        {"Date:", 5, State::Date},
    };
    for (const auto& header : kNames) {
        if (line.size() < header.length ||
            strncasecmp(line.c_str(), header.name, header.length) != 0)
            continue;
        m_state = header.state;
        // The value begins two characters after the colon.
        const std::string value =
            line.size() > header.length + 1 ? line.substr(header.length + 1) : std::string();
        std::string* target = Current();
        target->clear();
        AppendCut(*target, value, m_state == State::References ? kReferencesSize - 1 : kValueSize);
        return;
    }
}

std::string* CHeaderLineParser::Current() {
    switch (m_state) {
    case State::None:
        return nullptr;
    case State::From:
        return &m_values.strFrom;
    case State::Subject:
        return &m_values.strSubject;
    case State::Date:
        return &m_values.strDate;
    case State::References:
        return &m_values.strReferences;
    case State::MessageId:
        return &m_values.strMessageId;
    case State::ContentType:
        return &m_values.strContentType;
    }
    return nullptr;
}

HeaderRecord CHeaderLineParser::Record(long number) const {
    HeaderRecord rec;
    rec.Num = std::to_string(number);
    rec.MESID = m_values.strMessageId;
    rec.FROM = m_values.strFrom;
    rec.SUB = m_values.strSubject;
    rec.DATE = m_values.strDate;
    rec.MEDIA = m_values.strContentType;
    rec.REF = LastReference();
    return rec;
}

std::string CHeaderLineParser::LastReference() const {
    const std::string& refs = m_values.strReferences;
    const std::size_t blank = refs.rfind(' ');
    return store::CutToFieldSize(blank == std::string::npos ? refs : refs.substr(blank + 1));
}

void SplitSender(const std::string& from, std::string& name, std::string& address) {
    std::string a = Cut(from, kSenderBufferSize - 1);
    std::string b;
    if (a.find(' ') == std::string::npos) {
        RemoveLeading(a, '<');
        RemoveTrailing(a, '>');
        name = address = a;
        return;
    }
    // Cuts a at position at, b = what follows it from (at + skip) on.
    const auto cutAt = [&](std::size_t at, std::size_t skip) {
        if (at == std::string::npos) return;
        b = a.substr(at + skip);
        a.erase(at);
    };
    if (a.front() == '<') {
        cutAt(a.find('>'), 1);
    } else if (a.front() == '"') {
        cutAt(a.find('"', 1), 1);
    } else if (a.back() == '>') {
        cutAt(a.find('<'), 0);
    } else {
        cutAt(a.find(' '), 1);
    }
    Trim(a);
    Trim(b);
    RemoveLeading(a, '<');
    RemoveTrailing(a, '>');
    RemoveLeading(b, '<');
    RemoveTrailing(b, '>');
    RemoveLeading(a, '"');
    RemoveTrailing(a, '"');
    RemoveLeading(b, '"');
    RemoveTrailing(b, '"');
    // "@" as a character: the second byte of a double-byte character (the full-width blank
    // among them) is not one.
    if (FindChar(a, '@') != std::string::npos) {
        address = a;
        name = b;
    } else {
        address = b;
        name = a;
    }
}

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
    m_nStored = 0;
    m_nLastStored = 0;
    m_nRefused = 0;
    const store::GroupFiles& files = request.files;
    files.MakeFolder();
    // The table exists before the server is asked anything.
    store::CreateHeaderTable(files.HeaderMdb());

    CNntpClient client;
    client.SetPumpHook([this] { return m_view.PumpMessages(); });
    if (!OpenConnection(client, files.Host(), NntpAction::HeaderUpdate, strMessage))
        return HeaderUpdateResult::NotConnected;

    HeaderUpdateResult result = HeaderUpdateResult::GroupRefused;
    long first = 0, last = 0;
    if (SelectGroup(client, files.Group(), first, last)) {
        if (request.bLatestOnly) {
            // A LASTHEADER outside the group's range (the server renumbered or reset the
            // group) is not resumed from: the whole range is fetched again.
            const long lastHeader = store::ReadLastHeader(files.HeaderIni());
            if (lastHeader >= first && lastHeader <= last) first = lastHeader;
        }
        result = FetchRange(client, request, first, last);
    }
    if (LoginFailed(client, strMessage)) result = HeaderUpdateResult::NotConnected;
    CloseConnection(client);
    return result;
}

HeaderUpdateResult CHeaderUpdate::FetchRange(CNntpClient& client,
                                             const HeaderUpdateRequest& request, long first,
                                             long last) {
    const store::GroupFiles& files = request.files;
    const fs::path headerIni = files.HeaderIni();
    // Article numbers are 32-bit.
    first = ClampToInt(first);
    last = ClampToInt(last);
    m_view.SetProgressRange(static_cast<int>(first), static_cast<int>(last));
    store::WriteHeaderCount(headerIni, last);
    store::WriteHeaderMin(headerIni, first);

    CUpdateStore stored(request, m_nStored, m_nLastStored, m_nRefused);
    // The first HEAD goes alone: a server that took GROUP without a login may ask for one here,
    // and a login fits only before the others are on their way. A server that asks later, among
    // the replies to HEADs sent ahead, gets the login once those replies were read and dropped;
    // the HEAD it refused then goes alone again, and the pipeline goes on after it.
    CHeadPipeline heads(client, first + 1, last);
    for (long n = first; n <= last; ++n) {
        m_view.SetStatusText(ReadingHeaderText(n, last));
        if (!m_view.PumpMessages()) return HeaderUpdateResult::Stopped;
        m_view.SetProgressPos(static_cast<int>(n));

        CHeaderLineParser parser(request.utf8);
        const auto feed = [&](const std::string& line) { parser.Feed(line); };
        bool alone = n == first;
        bool found = false;
        if (!alone) {
            heads.Before(n);
            const ReplyAhead reply = ReadPipelinedHeadReply(client, n, heads.SentAfter(n), feed);
            heads.Replied();
            found = reply == ReplyAhead::Given;
            if (reply == ReplyAhead::AskAgain) {
                heads.SendAgainAfter(n);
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
        if (found) stored.Store(n, parser);
        stored.CommitWhenDue();
    }
    return HeaderUpdateResult::Completed;
}
