#include "kestro/nntp/ArticleCache.h"

#include <strings.h>
#include <unistd.h>

#include <system_error>

#include "kestro/nntp/NntpCommands.h"
#include "textcodec/CTextConverter.h"

namespace fs = std::filesystem;

namespace {

constexpr char kQpHeader[] = "Content-Transfer-Encoding: quoted-printable";
constexpr std::size_t kQpHeaderLength = sizeof kQpHeader - 1;

}  // namespace

bool CArticleLineTransform::Transform(const std::string& received, std::string& out) {
    if (received == ".") return false;
    out = CTextConverter::JisToSjis(CTextConverter::DecodeHeaderWords(received));
    if (m_bQuotedPrintable) out = CTextConverter::QpDecode(out);
    // The first 43 characters name the encoding; a shorter line never does.
    if (out.size() >= kQpHeaderLength && strncasecmp(out.c_str(), kQpHeader, kQpHeaderLength) == 0)
        m_bQuotedPrintable = true;
    return true;
}

bool FetchArticle(CFile& file, const std::string& host, const std::string& group,
                  const std::string& number, std::string& strMessage, bool* pbComplete) {
    if (pbComplete) *pbComplete = false;
    CNntpClient client;
    if (!OpenConnection(client, host, NntpAction::ArticleDisplay, strMessage)) return false;
    bool bComplete = true;
    long first = 0, last = 0;
    if (SelectGroup(client, group, first, last)) {
        CArticleLineTransform transform;
        std::string line;
        ReadArticle(client, number, [&](const std::string& received) {
            if (transform.Transform(received, line)) {
                file.Write(line);
                file.Write("\r\n", 2);
            }
        });
        bComplete = client.ResponseComplete();
    }
    CloseConnection(client);
    if (pbComplete) *pbComplete = bComplete && !file.Failed();
    return true;
}

CacheResult EnsureArticleCached(const store::GroupFiles& files, const std::string& messageId,
                                const std::string& number, std::string& strMessage) {
    strMessage.clear();
    const fs::path cacheFile = files.CacheFile(messageId);
    if (cacheFile.empty()) return CacheResult::Unavailable;
    if (store::IsArticleCached(cacheFile)) return CacheResult::Cached;

    const fs::path partial = files.PartialCacheFile(messageId, std::to_string(::getpid()));
    CFile file;
    if (!file.Open(partial, CFile::modeWrite)) return CacheResult::Broken;
    bool bComplete = false;
    const bool bReached = FetchArticle(file, files.Host(), files.Group(), number, strMessage, &bComplete);
    const bool bWritten = file.Close();

    std::error_code ec;
    const bool bArrived = bReached && bComplete && bWritten;
    if (bArrived && fs::file_size(partial, ec) > 0 && !ec) {
        fs::rename(partial, cacheFile, ec);
        if (!ec) return CacheResult::Fetched;
    }
    const bool bEmpty = bArrived && !ec;  // nothing arrived: no such article
    fs::remove(partial, ec);
    if (!bReached) return CacheResult::Failed;
    return bEmpty ? CacheResult::Unavailable : CacheResult::Broken;
}
