#pragma once
// The article cache: each article's text, already decoded for display, in a file of its own in
// the group folder (store::GroupFiles::CacheFile). An existing file of non-zero length is a
// cached article; a file of length zero counts as absent and is removed by whoever finds it.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kestro/store/GroupFiles.h"
#include "platform/net/TcpSocket.h"
#include "textcodec/CFile.h"
#include "textcodec/Charset.h"
#include "textcodec/MimeHeader.h"
#include "textcodec/MimeWalk.h"
#include "textcodec/Utf8.h"
#include "textcodec/Utf8Body.h"

class CNntpClient;

namespace nntp {

// Turns the lines of one article, as received, into the lines the cache keeps: encoded words
// decoded, quoted-printable undone, ISO-2022-JP converted to Shift-JIS. The quoted-printable
// transfer-encoding header of the article or of a MIME part switches decoding on for the lines
// after it; the part's delimiter line switches it off again. Each line is decoded by itself: a
// soft line break keeps its "=" and its line break (the body split joins them), but an
// ISO-2022-JP run or character that it cuts goes on in the next line. With UTF-8 decoding on,
// encoded words in UTF-8 are decoded and the text bodies whose charset is UTF-8 turned into
// Shift-JIS; such a body in base64 is decoded into the lines of its text, and its header says
// kDecodedEncoding instead of base64, so that the cache never claims base64 for decoded text.
// A text body in any other charset iconv knows (textcodec::CharsetToSjis) is turned into Shift-JIS
// the same way, in 7bit, 8bit, quoted-printable and base64 (ISO-2022-JP and US-ASCII in base64
// too), wherever it lies in the MIME tree (textcodec::CMimeWalk: forwarded messages, RFC 2231
// boundaries); without a charset, in US-ASCII, ISO-2022-JP or an unknown charset a 7bit, 8bit or
// quoted-printable body is kept as before (ISO-2022-JP converted). The header of a body turned
// into Shift-JIS from UTF-8 or another charset says so: its Content-Type names charset Shift_JIS,
// and a quoted-printable one names textcodec::kSoftBreaksEncoding (8bit, soft breaks kept).
// One object per article.
class CArticleLineTransform {
public:
    static constexpr const char* kDecodedEncoding = "Content-Transfer-Encoding: 8bit";
    static constexpr const char* kConvertedCharset = "Shift_JIS";

    explicit CArticleLineTransform(textcodec::Utf8Decoding utf8 = textcodec::Utf8Decoding::On)
        : m_utf8(utf8) {}
    // The lines to write for one received line, in order (lines is emptied first). Usually one;
    // none while a part's header is held until its end or a base64 line completes no line of
    // text; more than one when those come out. The terminating "." line is not kept itself.
    void Transform(const std::string& received, std::vector<std::string>& lines);

private:
    void QuotedPrintableLine(const std::string& words, const std::string& received,
                             std::vector<std::string>& lines);
    // Writes the header lines held since its Content-Type or transfer-encoding line: at the end
    // of the header (bEnd) they say what the body becomes (the charset, the encoding).
    void ReleaseHeader(std::vector<std::string>& lines, bool bEnd);
    bool IsUtf8Body() const { return m_bUtf8Body; }
    // At the end of a body's header: how its text is converted.
    void StartBody();
    void EndBody(std::vector<std::string>& lines);

    textcodec::Utf8Decoding m_utf8;
    textcodec::CMimeWalk m_walk;
    // The body being read: its charset (a text leaf's only) and the transfer encoding its header
    // names.
    std::string m_strBodyCharset;
    textcodec::TransferEncoding m_bodyEncoding = textcodec::TransferEncoding::None;
    bool m_bUtf8Body = false;  // the charset is UTF-8 and UTF-8 decoding is on
    bool m_bQuotedPrintable = false;
    // After a soft line break: the ISO-2022-JP mode, and the bytes of a character or escape
    // sequence (ISO-2022-JP or UTF-8) that the break cut, which go in front of the next line.
    bool m_bJisDouble = false;
    std::string m_strHeld;
    // A header is held from its Content-Type or transfer-encoding line on: what the body becomes
    // is known at its end. The indexes of the line that named base64 or quoted-printable, and of
    // the Content-Type line (its continuation lines follow it).
    std::vector<std::string> m_heldHeader;
    std::optional<std::size_t> m_nEncodingLine;
    std::optional<std::size_t> m_nTypeLine;
    textcodec::CUtf8BodyText m_base64Text;
    // A body in another charset converted line by line (CharsetToSjis), or piece by piece through
    // m_charsetText (base64, quoted-printable).
    bool m_bCharsetLines = false;
    std::unique_ptr<textcodec::CCharsetBodyText> m_charsetText;
};

// Fetches article number (the "Num" text) of group from host over a connection of its own and
// writes its transformed lines, each followed by "\r\n", to file. False when the server could not
// be reached, refused the greeting or asked for a login none could meet (strMessage then holds the
// text to show, empty when the wait was abandoned). True otherwise; *pbComplete tells whether the
// article arrived whole (a refused GROUP or a missing article writes nothing and is complete; a
// GROUP reply that broke off or timed out is not).
//
// Beside the connection's idle limit the whole download has a time limit (ArticleTimeLimit); one
// that goes over it is abandoned and not complete. pump, when given, runs while the download
// waits (the window's events) and stops it by returning false: *pbStopped is then set, and the
// article is not complete. Without one, the default pump hook runs (platform::SetDefaultPumpHook).
// Time spent inside either (a nested dialog) does not count.
bool FetchArticle(CFile& file, const std::string& host, const std::string& group,
                  const std::string& number, std::string& strMessage, bool* pbComplete = nullptr,
                  textcodec::Utf8Decoding utf8 = textcodec::Utf8Decoding::On,
                  const platform::PumpHook& pump = {}, bool* pbStopped = nullptr);

// How long one article's download may take in all: a minute, and one second more for every
// kArticleBytesPerSecond bytes that arrived. An article that keeps coming at a modest pace is
// never cut; a server that sends a line now and then, never silent long enough for the idle
// limit, is given up after about a minute.
inline constexpr std::chrono::milliseconds kArticleTimeBase{60000};
inline constexpr std::uintmax_t kArticleBytesPerSecond = 8192;
std::chrono::milliseconds ArticleTimeLimit(std::uintmax_t receivedBytes);

// The download's end, named as the other long operations name theirs (Outcome): NotConnected and
// ConnectionLost as there, and three ends of its own in place of Completed.
enum class CacheResult {
    Cached,          // the file was there already: no connection was made
    Fetched,         // downloaded whole into the file
    Unavailable,     // the server had no such article (or refused the group): no file remains
    NotConnected,    // the server could not be reached: no file remains, strMessage tells why
    ConnectionLost,  // the download broke off, went over its time limit or could not be
                     // written: no file remains
    Stopped,         // stopped by the user (the pump said so): no file remains
};

// A download into a temporary file beside the cache file (GroupFiles::PartialCacheFile, tagged
// with the process id). It becomes the cache file only through Commit, once the article arrived
// whole; otherwise the temporary file is removed, so a broken connection never leaves a partial
// article that would count as cached. One writer of an article at a time in a process.
class CCacheFileWriter {
public:
    CCacheFileWriter(const store::GroupFiles& files, const std::string& messageId);
    ~CCacheFileWriter();
    CCacheFileWriter(const CCacheFileWriter&) = delete;
    CCacheFileWriter& operator=(const CCacheFileWriter&) = delete;

    bool IsOpen() const { return m_file.IsOpen(); }
    CFile& File() { return m_file; }
    // Closes the file. When bComplete and every write succeeded: Fetched (renamed into place),
    // or Unavailable when nothing was written (no such article). ConnectionLost otherwise.
    CacheResult Commit(bool bComplete);

private:
    std::filesystem::path m_cacheFile;
    std::filesystem::path m_partial;
    CFile m_file;
};

// Removes the partial files of the group's folder left by processes that no longer run.
void RemoveStalePartialCacheFiles(const store::GroupFiles& files);

// Reads the reply to "ARTICLE number" sent before (status line first) and caches the article
// of messageId: Fetched when it arrived whole, Unavailable for another reply than 220,
// ConnectionLost (no file left) when it broke off or could not be written; the client's
// ResponseComplete then tells whether the connection broke. The reply is read to its end also when
// the temporary file cannot be made. repliesBehind replies are on their way behind it: a 480 reply
// gets the login the connection may still make (ReadPipelinedArticleReply); then nothing is cached
// and askAgain is set: this ARTICLE and every one sent after it are to be sent again.
CacheResult ReceiveArticle(CNntpClient& client, const store::GroupFiles& files,
                           const std::string& messageId, const std::string& number,
                           long repliesBehind, bool& askAgain,
                           textcodec::Utf8Decoding utf8 = textcodec::Utf8Decoding::On);

// Makes sure the article (message id, and number in the group) is in its cache file in the
// group's folder (store::IsArticleCached tells whether it is), downloading it over a connection
// of its own through a CCacheFileWriter. An id without brackets has no cache file: Unavailable.
// pump as for FetchArticle: a download it stops is Stopped.
CacheResult EnsureArticleCached(const store::GroupFiles& files, const std::string& messageId,
                                const std::string& number, std::string& strMessage,
                                textcodec::Utf8Decoding utf8 = textcodec::Utf8Decoding::On,
                                const platform::PumpHook& pump = {});

}  // namespace nntp

namespace nntp_testing {
// Tests only: the base of ArticleTimeLimit (zero restores kArticleTimeBase).
void SetArticleTimeBase(std::chrono::milliseconds base);
}  // namespace nntp_testing
