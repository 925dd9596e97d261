#include "kestro/nntp/ArticleCache.h"

#include <signal.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>

#include <system_error>

#include "kestro/nntp/NntpCommands.h"
#include "textcodec/CTextConverter.h"

namespace fs = std::filesystem;

namespace {

constexpr char kQpHeader[] = "Content-Transfer-Encoding: quoted-printable";
constexpr std::size_t kQpHeaderLength = sizeof kQpHeader - 1;

// A download goes to the cache file's name + ".%" + the downloading process's id; a name no
// message id can give ("%" never ends a cache file name).
fs::path PartialFile(const fs::path& cacheFile, pid_t pid) {
    return cacheFile.string() + ".%" + std::to_string(pid);
}

// Removes what downloads of this article by processes that no longer run (killed, crashed) left.
void RemoveStalePartials(const fs::path& cacheFile) {
    const std::string prefix = cacheFile.filename().string() + ".%";
    std::error_code ec;
    for (fs::directory_iterator it(cacheFile.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(prefix)) continue;
        const std::string digits = name.substr(prefix.size());
        if (digits.empty() || digits.size() > 9 ||
            digits.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const pid_t pid = static_cast<pid_t>(std::stol(digits));
        if (pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH) {
            std::error_code removed;
            fs::remove(it->path(), removed);
        }
    }
}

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

bool IsArticleCached(const fs::path& cacheFile) {
    std::error_code ec;
    const auto size = fs::file_size(cacheFile, ec);
    if (ec) return false;
    if (size == 0) {
        fs::remove(cacheFile, ec);
        return false;
    }
    return true;
}

CacheResult EnsureArticleCached(const fs::path& cacheFile, const std::string& host,
                                const std::string& group, const std::string& number,
                                std::string& strMessage) {
    strMessage.clear();
    if (cacheFile.empty()) return CacheResult::Unavailable;
    if (IsArticleCached(cacheFile)) return CacheResult::Cached;

    RemoveStalePartials(cacheFile);
    const fs::path partial = PartialFile(cacheFile, ::getpid());
    CFile file;
    if (!file.Open(partial, CFile::modeWrite)) return CacheResult::Unavailable;
    bool bComplete = false;
    const bool bReached = FetchArticle(file, host, group, number, strMessage, &bComplete);
    const bool bWritten = file.Close();

    std::error_code ec;
    if (bReached && bComplete && bWritten && fs::file_size(partial, ec) > 0 && !ec) {
        fs::rename(partial, cacheFile, ec);
        if (!ec) return CacheResult::Fetched;
    }
    fs::remove(partial, ec);
    return bReached ? CacheResult::Unavailable : CacheResult::Failed;
}
