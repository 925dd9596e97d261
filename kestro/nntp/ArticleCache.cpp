#include "kestro/nntp/ArticleCache.h"

#include <signal.h>
#include <strings.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include <functional>
#include <string_view>
#include <system_error>

#include "kestro/nntp/NntpCommands.h"
#include "kestro/nntp/NntpConnection.h"
#include "platform/net/DefaultPumpHook.h"
#include "textcodec/CTextConverter.h"
#include "textcodec/Unfold.h"

namespace nntp {

namespace fs = std::filesystem;

namespace {

// A download goes to a partial file named by the group's files (GroupFiles::PartialCacheFile,
// tagged with the process id). One left behind by a process that no longer runs is removed before
// the next download: of the article messageId, or of any article when it is null.
void RemoveStalePartials(const store::GroupFiles& files, const std::string* messageId) {
    std::error_code ec;
    for (fs::directory_iterator it(files.Folder(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const std::string digits = store::PartialCacheTag(name);
        if (digits.empty() || digits.size() > 9 ||
            digits.find_first_not_of("0123456789") != std::string::npos)
            continue;
        if (messageId && files.PartialCacheFile(*messageId, digits).filename() != name) continue;
        const pid_t pid = static_cast<pid_t>(std::stol(digits));
        if (pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH) {
            std::error_code removed;
            fs::remove(it->path(), removed);
        }
    }
}

// Replaces the value of the charset parameter in a Content-Type line (or one of its continuation
// lines) with charset, quoted as it was. False when the line holds none.
bool ReplaceCharset(std::string& line, std::string_view charset) {
    constexpr std::string_view kName = "charset";
    for (std::size_t at = 0; at + kName.size() <= line.size(); ++at) {
        if (strncasecmp(line.c_str() + at, kName.data(), kName.size()) != 0) continue;
        if (at > 0 && line[at - 1] != ';' && line[at - 1] != ' ' && line[at - 1] != '\t')
            continue;
        std::size_t v = line.find_first_not_of(" \t", at + kName.size());
        if (v == std::string::npos || line[v] != '=') continue;
        v = line.find_first_not_of(" \t", v + 1);
        if (v == std::string::npos) v = line.size();
        std::size_t end;
        if (v < line.size() && line[v] == '"') {
            ++v;
            end = line.find('"', v);
        } else {
            end = line.find_first_of("; \t", v);
        }
        if (end == std::string::npos) end = line.size();
        line.replace(v, end - v, charset);
        return true;
    }
    return false;
}

}  // namespace

void CArticleLineTransform::StartBody() {
    using textcodec::MimeEntity;
    using textcodec::PartEncoding;
    using textcodec::TransferEncoding;
    const MimeEntity& entity = m_walk.Entity();
    const bool bTextLeaf =
        entity.kind == MimeEntity::Kind::Leaf && entity.strType.starts_with("text/");
    m_strBodyCharset = bTextLeaf ? entity.strCharset : std::string();
    m_bodyEncoding = entity.encoding == PartEncoding::QuotedPrintable
                         ? TransferEncoding::QuotedPrintable
                     : entity.encoding == PartEncoding::Base64 ? TransferEncoding::Base64
                     : entity.bEncodingNamed                   ? TransferEncoding::Other
                                                               : TransferEncoding::None;
    const std::string& charset = m_strBodyCharset;
    m_bUtf8Body =
        m_utf8 == textcodec::Utf8Decoding::On && textcodec::IsUtf8Charset(m_strBodyCharset);
    m_charsetText.reset();
    m_bCharsetLines = !textcodec::IsLineKeptCharset(charset) && textcodec::IsKnownCharset(charset);
    const bool bBase64 = m_bodyEncoding == TransferEncoding::Base64 && !m_bQuotedPrintable;
    if ((bBase64 && !textcodec::IsUtf8Charset(charset) && textcodec::IsKnownCharset(charset)) ||
        (m_bCharsetLines && m_bQuotedPrintable))
        m_charsetText = std::make_unique<textcodec::CCharsetBodyText>(charset);
}

void CArticleLineTransform::EndBody(std::vector<std::string>& lines) {
    ReleaseHeader(lines, false);
    m_base64Text.Finish(lines);
    if (m_charsetText) {
        if (m_bQuotedPrintable) {
            // What a last soft line break left: a character cut off.
            std::vector<std::string> rest;
            m_charsetText->Finish(rest);
            for (std::string& line : rest) lines.push_back(std::move(line));
        } else {
            m_charsetText->Finish(lines);
        }
    }
    m_charsetText.reset();
    m_bCharsetLines = false;
    m_strBodyCharset.clear();
    m_bodyEncoding = textcodec::TransferEncoding::None;
    m_bUtf8Body = false;
}

void CArticleLineTransform::Transform(const std::string& received,
                                      std::vector<std::string>& lines) {
    using textcodec::TransferEncoding;
    lines.clear();
    if (received == ".") {
        EndBody(lines);
        return;
    }
    const std::string words = CTextConverter::DecodeHeaderWords(received, m_utf8);

    switch (m_walk.Take(words)) {
    case textcodec::CMimeWalk::Line::Delimiter:
        // The part before is over, and its transfer encoding with it.
        EndBody(lines);
        m_bQuotedPrintable = false;
        m_bJisDouble = false;
        m_strHeld.clear();
        lines.push_back(CTextConverter::JisToSjis(words));
        return;
    case textcodec::CMimeWalk::Line::Skip:  // a preamble or epilogue: a body of no charset
    case textcodec::CMimeWalk::Line::Body:
        if (m_charsetText && !m_bQuotedPrintable) {
            m_charsetText->AddBase64(received, lines);
        } else if (m_bQuotedPrintable) {
            QuotedPrintableLine(words, received, lines);
        } else if (IsUtf8Body() && m_bodyEncoding == TransferEncoding::Base64) {
            m_base64Text.AddBase64(received, lines);
        } else if (IsUtf8Body()) {
            // UTF-8 first: the encoded words of the line then meet Shift-JIS text.
            lines.push_back(CTextConverter::JisToSjis(
                CTextConverter::DecodeHeaderWords(CTextConverter::Utf8ToSjis(received), m_utf8)));
        } else if (m_bCharsetLines) {
            std::string sjis;
            textcodec::CharsetToSjis(received, m_strBodyCharset, sjis);
            lines.push_back(
                CTextConverter::JisToSjis(CTextConverter::DecodeHeaderWords(sjis, m_utf8)));
        } else {
            lines.push_back(CTextConverter::JisToSjis(words));
        }
        return;
    case textcodec::CMimeWalk::Line::HeaderEnd:
        StartBody();
        ReleaseHeader(lines, true);
        lines.emplace_back();
        return;
    case textcodec::CMimeWalk::Line::Header:
        break;
    }
    std::string out =
        CTextConverter::JisToSjis(m_bQuotedPrintable ? CTextConverter::QpDecode(words) : words);
    // The line that names the encoding is not decoded itself.
    if (textcodec::IsQuotedPrintableHeader(out)) m_bQuotedPrintable = true;
    const TransferEncoding named = textcodec::ParseTransferEncoding(out);
    if (named == TransferEncoding::Base64 || named == TransferEncoding::QuotedPrintable)
        m_nEncodingLine = m_heldHeader.size();
    if (strncasecmp(out.c_str(), "Content-Type:", 13) == 0) m_nTypeLine = m_heldHeader.size();
    if (m_nEncodingLine || m_nTypeLine)
        m_heldHeader.push_back(std::move(out));
    else
        lines.push_back(std::move(out));
}

void CArticleLineTransform::ReleaseHeader(std::vector<std::string>& lines, bool bEnd) {
    using textcodec::TransferEncoding;
    if (bEnd) {
        // A body turned into Shift-JIS from its charset: its header names what it is now.
        const bool bConverted = IsUtf8Body() || (textcodec::IsKnownCharset(m_strBodyCharset) &&
                                                 !textcodec::IsLineKeptCharset(m_strBodyCharset));
        if (m_nEncodingLine) {
            std::string& line = m_heldHeader[*m_nEncodingLine];
            const TransferEncoding named = textcodec::ParseTransferEncoding(line);
            if (named == TransferEncoding::Base64 &&
                ((IsUtf8Body() && m_bodyEncoding == TransferEncoding::Base64) ||
                 (m_charsetText && !m_bQuotedPrintable)))
                line = kDecodedEncoding;
            else if (named == TransferEncoding::QuotedPrintable && bConverted &&
                     m_bQuotedPrintable && m_bodyEncoding == TransferEncoding::QuotedPrintable)
                line = std::string("Content-Transfer-Encoding: ") + textcodec::kSoftBreaksEncoding;
        }
        if (m_nTypeLine && bConverted) {
            for (std::size_t i = *m_nTypeLine; i < m_heldHeader.size(); ++i) {
                std::string& line = m_heldHeader[i];
                if (i > *m_nTypeLine && (line.empty() || (line[0] != ' ' && line[0] != '\t')))
                    break;
                if (ReplaceCharset(line, kConvertedCharset)) break;
            }
        }
    }
    for (std::string& line : m_heldHeader) lines.push_back(std::move(line));
    m_heldHeader.clear();
    m_nEncodingLine.reset();
    m_nTypeLine.reset();
}

void CArticleLineTransform::QuotedPrintableLine(const std::string& words,
                                                const std::string& received,
                                                std::vector<std::string>& lines) {
    if (m_charsetText) {
        // Another charset: the line as received (no encoded words in it), its bytes converted as
        // they come; a soft line break keeps its "=" and holds a character it cuts.
        const bool bSoftBreak = !received.empty() && received.back() == '=';
        m_charsetText->AddQuotedPrintable(received, lines);
        if (bSoftBreak) lines.push_back(m_charsetText->TakeLine() + "=");
        return;
    }
    std::string& out = lines.emplace_back();
    const bool bSoftBreak = !words.empty() && words.back() == '=';
    std::string text = m_strHeld + CTextConverter::QpDecode(words);
    if (bSoftBreak) text.pop_back();  // the "=" stays an "=": nothing can follow it
    std::size_t nHeld = 0;
    if (IsUtf8Body()) {
        out = CTextConverter::Utf8ToSjis(text, bSoftBreak ? &nHeld : nullptr);
    } else {
        bool bDouble = m_bJisDouble;
        out = CTextConverter::JisToSjis(text, bDouble, bSoftBreak ? &nHeld : nullptr);
        m_bJisDouble = bSoftBreak && bDouble;
    }
    m_strHeld.assign(text, text.size() - nHeld, nHeld);
    if (bSoftBreak) out += '=';
}

namespace {

// Writes each line of an article reply into file, transformed and followed by "\r\n". End
// writes what is still held for the lines that did not come (a header line folded inside a
// character of an encoded word, the last line of a decoded body).
class CCacheLineWriter {
public:
    CCacheLineWriter(CFile& file, textcodec::Utf8Decoding utf8)
        : m_file(file), m_transform(utf8), m_join(utf8) {}
    void operator()(const std::string& received) {
        m_join.Take(received, [this](const std::string& line) { Write(line); });
    }
    void End() {
        m_join.End([this](const std::string& line) { Write(line); });
        Write(".");
    }

private:
    void Write(const std::string& received) {
        m_transform.Transform(received, m_lines);
        for (const std::string& line : m_lines) {
            m_file.Write(line);
            m_file.Write("\r\n", 2);
        }
    }

    CFile& m_file;
    CArticleLineTransform m_transform;
    textcodec::CHeaderFoldJoin m_join;
    std::vector<std::string> m_lines;
};

}  // namespace

namespace {

std::atomic<long long> g_nArticleTimeBaseMs{0};

}  // namespace

std::chrono::milliseconds ArticleTimeLimit(std::uintmax_t receivedBytes) {
    const long long base = g_nArticleTimeBaseMs;
    return (base > 0 ? std::chrono::milliseconds(base) : kArticleTimeBase) +
           std::chrono::milliseconds(receivedBytes * 1000 / kArticleBytesPerSecond);
}

bool FetchArticle(CFile& file, const std::string& host, const std::string& group,
                  const std::string& number, std::string& strMessage, bool* pbComplete,
                  textcodec::Utf8Decoding utf8, const platform::PumpHook& pump, bool* pbStopped) {
    if (pbComplete) *pbComplete = false;
    if (pbStopped) *pbStopped = false;
    CNntpClient client;
    // The time limit counts from here, without the time spent inside pump.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    Clock::duration pumped{};
    std::uintmax_t received = 0;
    bool bStopped = false;
    // Without a pump of its own the download keeps the one every connection uses (a window
    // closing abandons it then, as it abandons any other).
    const platform::PumpHook fallback = pump ? platform::PumpHook() : platform::DefaultPumpHook();
    client.SetPumpHook([&] {
        if (const platform::PumpHook& outer = pump ? pump : fallback) {
            const Clock::time_point before = Clock::now();
            const bool go = outer();
            pumped += Clock::now() - before;
            if (!go) {
                bStopped = bool(pump);
                return false;
            }
        }
        return Clock::now() - start - pumped <= ArticleTimeLimit(received);
    });
    if (!OpenConnection(client, host, NntpAction::ArticleDisplay, strMessage)) {
        if (pbStopped) *pbStopped = bStopped;
        return false;
    }
    bool bComplete = true;
    long first = 0, last = 0;
    if (SelectGroup(client, group, first, last)) {
        CCacheLineWriter writer(file, utf8);
        client.DropZeroBytes(true);
        ReadArticle(client, number, [&](const std::string& line) {
            received += line.size() + 2;
            writer(line);
        });
        writer.End();
        bComplete = client.ResponseComplete();
    } else if (!GroupCommand(group).empty()) {
        // A GROUP reply that broke off or timed out is a broken download, not a refused group.
        bComplete = client.ResponseComplete();
    }
    const bool bLogin = LoginFailed(client, strMessage);
    CloseConnection(client);
    if (pbStopped) *pbStopped = bStopped;
    if (bLogin && !bStopped) return false;
    // An abandoned wait (the time limit, or the stop) never leaves a complete article.
    if (pbComplete) *pbComplete = bComplete && !file.Failed() && !client.Abandoned();
    return true;
}

CCacheFileWriter::CCacheFileWriter(const store::GroupFiles& files, const std::string& messageId)
    : m_cacheFile(files.CacheFile(messageId)) {
    if (m_cacheFile.empty()) return;
    const fs::path partial = files.PartialCacheFile(messageId, std::to_string(::getpid()));
    if (m_file.Open(partial, CFile::modeWrite)) m_partial = partial;
}

CCacheFileWriter::~CCacheFileWriter() {
    m_file.Close();
    std::error_code ec;
    if (!m_partial.empty()) fs::remove(m_partial, ec);
}

CacheResult CCacheFileWriter::Commit(bool bComplete) {
    if (m_partial.empty()) return CacheResult::ConnectionLost;
    const bool bWritten = m_file.Close();
    if (!bComplete || !bWritten) return CacheResult::ConnectionLost;
    std::error_code ec;
    const auto size = fs::file_size(m_partial, ec);
    if (ec) return CacheResult::ConnectionLost;
    if (size == 0) return CacheResult::Unavailable;  // nothing arrived: no such article
    fs::rename(m_partial, m_cacheFile, ec);
    if (ec) return CacheResult::ConnectionLost;
    m_partial.clear();
    return CacheResult::Fetched;
}

void RemoveStalePartialCacheFiles(const store::GroupFiles& files) {
    RemoveStalePartials(files, nullptr);
}

CacheResult ReceiveArticle(CNntpClient& client, const store::GroupFiles& files,
                           const std::string& messageId, const std::string& number,
                           long repliesBehind, bool& askAgain, textcodec::Utf8Decoding utf8) {
    askAgain = false;
    CCacheFileWriter writer(files, messageId);
    if (!writer.IsOpen()) {
        DrainResponse(client);
        return CacheResult::ConnectionLost;
    }
    CCacheLineWriter lines(writer.File(), utf8);
    client.DropZeroBytes(true);
    const ReplyAhead reply =
        ReadPipelinedArticleReply(client, number, repliesBehind, std::ref(lines));
    client.DropZeroBytes(false);
    if (reply == ReplyAhead::AskAgain) {
        askAgain = true;
        return CacheResult::ConnectionLost;  // nothing was written: the writer removes its file
    }
    lines.End();
    return writer.Commit(client.ResponseComplete());
}

CacheResult EnsureArticleCached(const store::GroupFiles& files, const std::string& messageId,
                                const std::string& number, std::string& strMessage,
                                textcodec::Utf8Decoding utf8, const platform::PumpHook& pump) {
    strMessage.clear();
    const fs::path cacheFile = files.CacheFile(messageId);
    if (cacheFile.empty()) return CacheResult::Unavailable;
    if (store::IsArticleCached(cacheFile)) return CacheResult::Cached;

    RemoveStalePartials(files, &messageId);
    CCacheFileWriter writer(files, messageId);
    if (!writer.IsOpen()) return CacheResult::ConnectionLost;
    bool bComplete = false, bStopped = false;
    const bool bConnected = FetchArticle(writer.File(), files.Host(), files.Group(), number,
                                         strMessage, &bComplete, utf8, pump, &bStopped);
    if (bStopped) return CacheResult::Stopped;  // the writer removes what came
    if (!bConnected) return CacheResult::NotConnected;
    return writer.Commit(bComplete);
}

}  // namespace nntp

namespace nntp_testing {

void SetArticleTimeBase(std::chrono::milliseconds base) {
    nntp::g_nArticleTimeBaseMs = base.count();
}

}  // namespace nntp_testing
