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

#include "kestro/nntp/Outcome.h"
#include "kestro/store/GroupFiles.h"
#include "kestro/store/HeaderDb.h"
#include "textcodec/Unfold.h"
#include "textcodec/Utf8.h"

class CNntpClient;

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
};

// Completed: every article of the range was asked for; Stopped: ended after the last whole
// header; ConnectionLost: the server went away or out of step during the range.
using HeaderUpdateResult = Outcome;

// The values taken from one article's header lines.
struct HeaderValues {
    std::string strMessageId, strFrom, strSubject, strDate, strContentType;
    std::string strReferences;  // at most kReferencesSize - 1 bytes
};

// Turns the header lines of one article, as received, into HeaderValues: each line decoded
// (encoded words, then ISO-2022-JP to Shift-JIS), continuation lines joined to the header they
// continue, a later header of a name replacing an earlier one.
class CHeaderLineParser {
public:
    static constexpr std::size_t kReferencesSize = 8192;
    // Longest value kept of any other header (more than any use of it needs).
    static constexpr std::size_t kValueSize = 8192;

    explicit CHeaderLineParser(textcodec::Utf8Decoding utf8 = textcodec::Utf8Decoding::On)
        : m_utf8(utf8), m_join(utf8) {}

    void Feed(const std::string& received);
    // The header is complete (call before reading the values): a line held back for the
    // continuation that would complete its last character is taken as it is.
    void End();
    const HeaderValues& Values() const { return m_values; }
    // "REF": the text after the last blank of References (all of it when it has none), cut to
    // a field.
    std::string LastReference() const;
    // The row the header update stores for article number.
    HeaderRecord Record(long number) const;

private:
    enum class State { None, From, Subject, Date, References, MessageId, ContentType };
    void FeedLine(const std::string& received);
    std::string* Current();
    textcodec::Utf8Decoding m_utf8;
    textcodec::CHeaderFoldJoin m_join;
    HeaderValues m_values;
    State m_state = State::None;
    bool m_bEndsInWord = false;  // the last line ended with an encoded word
};

// Splits a From value into the sender's display name and address (see the forms in the tests).
void SplitSender(const std::string& from, std::string& name, std::string& address);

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
    HeaderUpdateResult Run(const HeaderUpdateRequest& request, std::string& strMessage);

    long StoredCount() const { return m_nStored; }     // rows committed
    long LastStored() const { return m_nLastStored; }  // 0 when none was stored
    // Headers left out because their Message-ID is longer than a field (255 bytes): cut, it
    // could not fetch the article. Such ids break the 250-byte limit of RFC 5536 anyway.
    long RefusedCount() const { return m_nRefused; }

    static constexpr std::chrono::milliseconds kLastHeaderInterval{1000};
    static constexpr std::chrono::milliseconds kTransactionTime{100};

private:
    HeaderUpdateResult FetchRange(CNntpClient& client, const HeaderUpdateRequest& request,
                                  long first, long last);

    IHeaderUpdateView& m_view;
    long m_nStored = 0;
    long m_nLastStored = 0;
    long m_nRefused = 0;
};
