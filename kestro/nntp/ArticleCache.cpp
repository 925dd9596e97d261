#include "kestro/nntp/ArticleCache.h"

#include <unistd.h>

#include <atomic>
#include <system_error>

#include "kestro/nntp/NntpCommands.h"
#include "textcodec/CTextConverter.h"

namespace fs = std::filesystem;

bool CArticleLineTransform::Transform(const std::string& received, std::string& out) {
    if (received == ".") return false;
    const std::string words = CTextConverter::DecodeHeaderWords(received);

    for (const std::string& boundary : m_boundaries) {
        const textcodec::Delimiter kind = textcodec::MatchDelimiter(words, boundary);
        if (kind == textcodec::Delimiter::None) continue;
        // A new part starts with its own header; after the closing delimiter comes the
        // epilogue. Either way the part before is over, and its transfer encoding with it.
        m_bInHeader = kind == textcodec::Delimiter::Part;
        m_bQuotedPrintable = false;
        m_bJisDouble = false;
        m_strJisHeld.clear();
        m_header.Reset();
        out = CTextConverter::JisToSjis(words);
        return true;
    }

    if (!m_bInHeader) {
        if (m_bQuotedPrintable) QuotedPrintableLine(words, out);
        else out = CTextConverter::JisToSjis(words);
        return true;
    }

    if (words.empty()) {
        m_bInHeader = false;
        std::string boundary = textcodec::MultipartBoundary(m_header.ContentType());
        if (!boundary.empty()) m_boundaries.push_back(std::move(boundary));
        out.clear();
        return true;
    }
    out = CTextConverter::JisToSjis(m_bQuotedPrintable ? CTextConverter::QpDecode(words) : words);
    m_header.Take(out);
    // The line that names the encoding is not decoded itself.
    if (textcodec::IsQuotedPrintableHeader(out)) m_bQuotedPrintable = true;
    return true;
}

void CArticleLineTransform::QuotedPrintableLine(const std::string& words, std::string& out) {
    const bool bSoftBreak = !words.empty() && words.back() == '=';
    std::string text = m_strJisHeld + CTextConverter::QpDecode(words);
    if (bSoftBreak) text.pop_back();  // the "=" stays an "=": nothing can follow it
    std::size_t nHeld = 0;
    bool bDouble = m_bJisDouble;
    out = CTextConverter::JisToSjis(text, bDouble, bSoftBreak ? &nHeld : nullptr);
    if (bSoftBreak) {
        m_strJisHeld.assign(text, text.size() - nHeld, nHeld);
        m_bJisDouble = bDouble;
        out += '=';
    } else {
        m_strJisHeld.clear();
        m_bJisDouble = false;
    }
}

namespace {

// Reads the reply to an ARTICLE sent before into file, each line transformed and followed by
// "\r\n"; true when it was 220.
bool ReadArticleInto(CNntpClient& client, CFile& file) {
    CArticleLineTransform transform;
    std::string line;
    return ReadArticleReply(client, [&](const std::string& received) {
        if (transform.Transform(received, line)) {
            file.Write(line);
            file.Write("\r\n", 2);
        }
    });
}

}  // namespace

bool FetchArticle(CFile& file, const std::string& host, const std::string& group,
                  const std::string& number, std::string& strMessage, bool* pbComplete) {
    if (pbComplete) *pbComplete = false;
    CNntpClient client;
    if (!OpenConnection(client, host, NntpAction::ArticleDisplay, strMessage)) return false;
    bool bComplete = true;
    long first = 0, last = 0;
    if (SelectGroup(client, group, first, last)) {
        const std::string command = ArticleCommand(number);
        if (!command.empty()) {
            client.Send(command);
            ReadArticleInto(client, file);
            bComplete = client.ResponseComplete();
        }
    }
    CloseConnection(client);
    if (pbComplete) *pbComplete = bComplete && !file.Failed();
    return true;
}

CCacheFileWriter::CCacheFileWriter(fs::path cacheFile) : m_cacheFile(std::move(cacheFile)) {
    if (m_cacheFile.empty()) return;
    // Short whatever the message id, never a cache file's name, unique in this process and
    // among processes.
    static std::atomic<unsigned long> s_nCount{0};
    const fs::path partial = m_cacheFile.parent_path() / ("%article-" + std::to_string(::getpid()) +
                                                          "-" + std::to_string(++s_nCount));
    if (m_file.Open(partial, CFile::modeWrite)) m_partial = partial;
}

CCacheFileWriter::~CCacheFileWriter() {
    m_file.Close();
    std::error_code ec;
    if (!m_partial.empty()) fs::remove(m_partial, ec);
}

bool CCacheFileWriter::Commit(bool bComplete) {
    if (m_partial.empty()) return false;
    const bool bWritten = m_file.Close();
    std::error_code ec;
    if (bComplete && bWritten && fs::file_size(m_partial, ec) > 0 && !ec) {
        fs::rename(m_partial, m_cacheFile, ec);
        if (!ec) {
            m_partial.clear();
            return true;
        }
    }
    return false;
}

CacheResult ReceiveArticle(CNntpClient& client, const fs::path& cacheFile) {
    CCacheFileWriter writer(cacheFile);
    if (!writer.IsOpen()) {
        DrainResponse(client);
        return CacheResult::Unavailable;
    }
    ReadArticleInto(client, writer.File());
    return writer.Commit(client.ResponseComplete()) ? CacheResult::Fetched
                                                    : CacheResult::Unavailable;
}

CacheResult EnsureArticleCached(const store::GroupFiles& files, const std::string& messageId,
                                const std::string& number, std::string& strMessage) {
    strMessage.clear();
    const fs::path cacheFile = files.CacheFile(messageId);
    if (cacheFile.empty()) return CacheResult::Unavailable;
    if (store::IsArticleCached(cacheFile)) return CacheResult::Cached;

    CCacheFileWriter writer(cacheFile);
    if (!writer.IsOpen()) return CacheResult::Unavailable;
    bool bComplete = false;
    if (!FetchArticle(writer.File(), files.Host(), files.Group(), number, strMessage, &bComplete))
        return CacheResult::Failed;
    return writer.Commit(bComplete) ? CacheResult::Fetched : CacheResult::Unavailable;
}
