#include "kestro/nntp/HeaderUpdate.h"

#include <strings.h>

#include <algorithm>
#include <climits>
#include <functional>

#include "kestro/nntp/NntpClient.h"
#include "kestro/nntp/NntpCommands.h"
#include "kestro/personal/AddressBook.h"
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

// HEAD commands are sent ahead of the replies being read, so the server prepares the next
// headers while one is stored: up to kHeadsAhead beyond the one being read, topped up in one
// write whenever half of them have been read.
constexpr long kHeadsAhead = 8;

// Sends "HEAD n" for every n from next up to and including until; next ends past until.
void SendHeads(CNntpClient& client, long& next, long until) {
    std::string commands;
    for (; next <= until; ++next) commands += "HEAD " + std::to_string(next) + "\r\n";
    if (!commands.empty()) client.Send(commands);
}

int ClampToInt(long value) {
    return static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX));
}

// "LASTHEADER": written at most every kLastHeaderInterval while the update runs, and always at
// its end, so header.ini never names an article that is not stored.
class CLastHeaderWriter {
public:
    explicit CLastHeaderWriter(fs::path headerIni) : m_headerIni(std::move(headerIni)) {}
    ~CLastHeaderWriter() { Flush(); }

    void Stored(long number) {
        m_nPending = number;
        m_bPending = true;
        const auto now = std::chrono::steady_clock::now();
        if (now - m_lastWrite >= CHeaderUpdate::kLastHeaderInterval) {
            Flush();
            m_lastWrite = now;
        }
    }
    void Flush() {
        if (!m_bPending) return;
        store::WriteLastHeader(m_headerIni, m_nPending);
        m_bPending = false;
    }

private:
    fs::path m_headerIni;
    long m_nPending = 0;
    bool m_bPending = false;
    std::chrono::steady_clock::time_point m_lastWrite{};
};

}  // namespace

// ---------------------------------------------------------------------------------------------

void CHeaderLineParser::Feed(const std::string& received) {
    const bool bContinuation = !received.empty() && (received[0] == '\t' || received[0] == ' ');
    // A fold between two encoded words goes with the white space around it.
    const std::string line = CTextConverter::JisToSjis(CTextConverter::DecodeHeaderWords(
        received, bContinuation && m_bEndsInWord, m_bEndsInWord));
    if (bContinuation) {
        // A continuation. After a TAB the rest is joined without separator; a line folded
        // with a blank keeps its blank.
        std::string* value = Current();
        if (!value) return;
        const std::string tail = !line.empty() && line[0] == '\t' ? line.substr(1) : line;
        AppendCut(*value, tail,
                  m_state == State::References ? kReferencesSize - 1 : kValueSize);
        return;
    }
    m_state = State::None;
    static constexpr struct {
        const char* name;
        std::size_t length;
        State state;
    } kNames[] = {
        {"Content-Type:", 13, State::ContentType}, {"Message-ID:", 11, State::MessageId},
        {"References:", 11, State::References},    {"Subject:", 8, State::Subject},
        {"From:", 5, State::From},                 {"Date:", 5, State::Date},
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
        AppendCut(*target, value,
                  m_state == State::References ? kReferencesSize - 1 : kValueSize);
        return;
    }
}

std::string* CHeaderLineParser::Current() {
    switch (m_state) {
    case State::None: return nullptr;
    case State::From: return &m_values.strFrom;
    case State::Subject: return &m_values.strSubject;
    case State::Date: return &m_values.strDate;
    case State::References: return &m_values.strReferences;
    case State::MessageId: return &m_values.strMessageId;
    case State::ContentType: return &m_values.strContentType;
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

HeaderUpdateResult CHeaderUpdate::Run(const HeaderUpdateRequest& request,
                                      std::string& strMessage) {
    strMessage.clear();
    m_nStored = 0;
    m_nLastStored = 0;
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
            const long lastHeader = store::ReadLastHeader(files.HeaderIni());
            if (lastHeader >= first) first = lastHeader;
        }
        result = FetchRange(client, request, first, last);
    }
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

    store::CHeaderRowWriter rows(files.HeaderMdb());
    CLastHeaderWriter lastHeader(headerIni);
    CSenderCollector senders(request.mdbPath);
    long nextHead = first;  // the first article not asked for yet
    for (long n = first; n <= last; ++n) {
        m_view.SetStatusText(ReadingHeaderText(n, last));
        if (!m_view.PumpMessages()) return HeaderUpdateResult::Stopped;
        m_view.SetProgressPos(static_cast<int>(n));

        if (nextHead <= n + kHeadsAhead / 2)
            SendHeads(client, nextHead, std::min(last, n + kHeadsAhead));
        CHeaderLineParser parser;
        const bool found =
            ReadHeadReply(client, n, [&](const std::string& line) { parser.Feed(line); });
        // A header cut short by a broken (or abandoned) connection is not stored.
        if (!client.ResponseComplete()) {
            return client.Abandoned() ? HeaderUpdateResult::Stopped
                                      : HeaderUpdateResult::ConnectionLost;
        }
        if (!found) continue;

        if (rows.Store(parser.Record(n))) {
            ++m_nStored;
            m_nLastStored = n;
            lastHeader.Stored(n);
        }
        if (rows.IsOpen()) {
            std::string name, address;
            SplitSender(parser.Values().strFrom, name, address);
            senders.Collect(name, address, files.Host(), files.Group());
        }
    }
    return HeaderUpdateResult::Completed;
}
