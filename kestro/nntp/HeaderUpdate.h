#pragma once
// The header update ("更新"): GROUP, then HEAD for each article of the group's range, each header
// decoded to Shift-JIS and stored as one row of the group's header database, and each sender
// handed to a collector (the address book, through ISenderCollector). The window that runs it
// supplies the status line, the progress bar and the pump through IHeaderUpdateView.
//
//   CHeaderUpdate update(view);
//   std::string message;
//   if (update.Run(request, message) == HeaderUpdateResult::NotConnected && !message.empty())
//       ShowMessage(message);
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "kestro/nntp/Outcome.h"
#include "kestro/store/GroupFiles.h"
#include "kestro/store/HeaderDb.h"
#include "kestro/store/HideRules.h"
#include "textcodec/Utf8.h"

class CNntpClient;

namespace nntp {

struct OverviewFormat;
enum class OverviewVerb;

class IHeaderUpdateView {
public:
    virtual void SetStatusText(const std::string& text) = 0;  // Shift-JIS
    virtual void SetProgressRange(int lower, int upper) = 0;
    virtual void SetProgressPos(int pos) = 0;
    // Lets the window handle its events; false once the window is closing.
    virtual bool PumpMessages() = 0;

protected:
    ~IHeaderUpdateView() = default;
};

// Takes the sender of every stored header. Commit ends the batch collected since the last one;
// the update calls it with each commit of its own rows.
class ISenderCollector {
public:
    virtual void Collect(const std::string& name, const std::string& address,
                         const std::string& server, const std::string& group) = 0;
    virtual bool Commit() = 0;

protected:
    ~ISenderCollector() = default;
};

struct HeaderUpdateRequest {
    store::GroupFiles files;              // the current server and group (dotted) and their files
    ISenderCollector* senders = nullptr;  // where the senders go (none when null)
    bool bLatestOnly = true;              // "最新情報のみ": resume at "LASTHEADER"
    textcodec::Utf8Decoding utf8 = textcodec::Utf8Decoding::On;  // encoded words in UTF-8
    // The hide rules: each stored header's "HIDE" gets its mark (store::HideMarkOf), from its
    // fields and its header lines. None: "HIDE" is left as it is.
    std::vector<store::HideRule> hideRules;
    // An open connection to the group's server to run on (its greeting taken, its pump hook
    // set), left open for the caller's next group; null: the update opens and closes its own.
    CNntpClient* connection = nullptr;
};

// Completed: every article of the range was asked for; Stopped: ended after the last whole
// header; GroupRefused: GROUP was answered, but not with 211; ConnectionLost: the server went away
// or out of step (at GROUP or during the range). Reason() tells why the last two came.
using HeaderUpdateResult = Outcome;

// "ヘッダー読み取り中" and "ヘッダー読み取り中 : n / last " in Shift-JIS.
const std::string& ReadingHeadersText();
std::string ReadingHeaderText(long n, long last);

class CHeaderUpdate {
public:
    explicit CHeaderUpdate(IHeaderUpdateView& view) : m_view(view) {}

    // Makes sure the group's header table exists, then fetches and stores the headers. Every
    // stored header stays stored whatever the outcome; "LASTHEADER" of header.ini names the last
    // one stored when Run returns. Rows are committed in transactions of about
    // kTransactionTime, and "LASTHEADER" is written after a commit at most once per
    // kLastHeaderInterval (each write waits for the disk), so after a crash it may lag behind
    // what is stored, never run ahead: a crash loses at most the open transaction's rows, and
    // the next update fetches those headers again and updates the stored ones in place.
    // strMessage is set only for NotConnected.
    // A group whose range holds far more numbers than articles (kSparseFactor times its count
    // and kSparseSlack more: many cancelled or expired) has the numbers that exist listed with
    // LISTGROUP, and only those get a HEAD; a server that does not list them has the whole range
    // asked for, as any other group.
    // The headers come from the server's overview instead (OVER or XOVER, kOverviewChunk numbers
    // a command) when the server's "HEADERS" setting allows it (ServerSettings.h): with the
    // automatic setting only when the overview carries every stored field, Content-Type among
    // them, and no hide rule names a header the overview lacks; the rows, senders and marks are
    // then those HEAD gives. An overview line that is no line of the server's format, or names an
    // article outside the range or not after the one before it, is passed over; a server that
    // refuses the overview of a range has the rest fetched with HEAD.
    HeaderUpdateResult Run(const HeaderUpdateRequest& request, std::string& strMessage);

    // Why the update ended short, for OutcomeText (Shift-JIS): for GroupRefused the server's
    // reply to GROUP, for ConnectionLost what broke the connection (the server out of step, a
    // response too long, a timeout, ...); empty otherwise or when there is nothing to say.
    const std::string& Reason() const { return m_strReason; }

    long StoredCount() const { return m_nStored; }     // rows committed
    long LastStored() const { return m_nLastStored; }  // 0 when none was stored
    // Headers left out because their Message-ID is longer than a field (255 bytes): cut, it
    // could not fetch the article. Such ids break the 250-byte limit of RFC 5536 anyway.
    long RefusedCount() const { return m_nRefused; }

    static constexpr std::chrono::milliseconds kLastHeaderInterval{1000};
    static constexpr std::chrono::milliseconds kTransactionTime{100};
    static constexpr long kSparseFactor = 2;
    static constexpr long kSparseSlack = 1000;
    // HEAD commands sent ahead of the replies read, at the least (more on a long round trip).
    static constexpr long kMinHeadsAhead = 256;
    // Article numbers asked for by one OVER command.
    static constexpr long kOverviewChunk = 5000;

    // Headers fetched by the last Run from the overview (false: with HEAD).
    bool UsedOverview() const { return m_bOverview; }

private:
    // bWriteRange: write "count" and "MIN" (not when it goes on after the overview).
    HeaderUpdateResult FetchRange(CNntpClient& client, const HeaderUpdateRequest& request,
                                  long first, long last, const std::vector<long>* listed,
                                  bool bWriteRange = true);
    // resumeAt: the first number the overview did not give when the server refused it (after
    // last when it gave the whole range).
    HeaderUpdateResult FetchOverview(CNntpClient& client, const HeaderUpdateRequest& request,
                                     long first, long last, OverviewVerb verb,
                                     const OverviewFormat& format, long& resumeAt);

    IHeaderUpdateView& m_view;
    std::string m_strReason;
    long m_nStored = 0;
    long m_nLastStored = 0;
    long m_nRefused = 0;
    bool m_bOverview = false;
};

}  // namespace nntp
