#include "kestro/store/HeaderSearch.h"

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "kestro/store/CDbTable.h"
#include "kestro/store/HeaderDb.h"
#include "kestro/store/HeaderTreeWalk.h"
#include "textcodec/CFile.h"
#include "textcodec/CTextConverter.h"

namespace {

// Appends the cached article's header lines (up to the first empty line) when bHeader, and the
// lines of its first body block (up to the next empty line) when bBody.
void CollectArticleText(CFile& file, bool bHeader, bool bBody, std::string& text) {
    const char* line = nullptr;
    while ((line = CTextConverter::ReadLine(file)) && *line) {
        if (bHeader) text += line;
    }
    if (!bBody) return;
    while ((line = CTextConverter::ReadLine(file)) && *line) text += line;
}

// The group's folder held open while the search reads its cache files, so that each is found by
// its name alone rather than by the whole path.
class FolderHandle {
public:
    explicit FolderHandle(const std::filesystem::path& folder)
        : m_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), m_folder(folder) {}
    ~FolderHandle() {
        if (m_fd >= 0) ::close(m_fd);
    }
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;

    bool Open(CFile& file, const std::string& name) const {
        return m_fd >= 0 ? file.OpenIn(m_fd, name.c_str()) : file.Open(m_folder / name);
    }

private:
    int m_fd;
    std::filesystem::path m_folder;
};

}  // namespace

bool ContainsAtCharacter(std::string_view text, std::string_view key) {
    if (key.empty()) return false;
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* boundary = begin;  // the start of a character, never beyond the match looked at
    for (const char* at = begin; at < end; ++at) {
        at = static_cast<const char*>(
            ::memmem(at, static_cast<std::size_t>(end - at), key.data(), key.size()));
        if (!at) return false;
        while (boundary < at)
            boundary += CTextConverter::IsLeadByte(static_cast<unsigned char>(*boundary)) ? 2 : 1;
        if (boundary == at) return true;
    }
    return false;
}

HeaderSearchResult CHeaderSearch::Run(const HeaderSearchRequest& request, int nStart) {
    HeaderSearchResult result;
    if (request.strText.empty()) return result;
    CDbTable table;
    table.Open(store::kHeaderTable, request.files.HeaderMdb());

    const FolderHandle folder(request.files.Folder());
    CFile file;
    std::string text;
    auto lastPump = std::chrono::steady_clock::now();
    for (int i = std::max(0, nStart); i < m_view.GetIndexCount(); ++i) {
        if (std::chrono::steady_clock::now() - lastPump >= kPumpInterval) {
            if (!m_view.PumpMessages()) {
                result.outcome = HeaderSearchResult::Stopped;
                return result;
            }
            lastPump = std::chrono::steady_clock::now();
        }
        long row = 0;
        long long handle = 0;
        std::string messageId;
        if (!store::ParseIndexLine(m_view.GetIndexLine(i), &row, &messageId, &handle) ||
            messageId.find('>') == std::string::npos)
            continue;

        text.clear();
        if (table.GoTo(row)) {
            // A hidden article (shown greyed) is never a match.
            table.GetField("HIDE", "", text);
            if (!text.empty()) continue;
            table.GetField("SUB", "", text);
        }
        const std::string name = store::CacheFileName(messageId);
        if ((request.bHeader || request.bBody) && !name.empty() && folder.Open(file, name)) {
            CollectArticleText(file, request.bHeader, request.bBody, text);
            file.Close();
        }
        if (handle != 0 && ContainsAtCharacter(text, request.strText)) {
            result.outcome = HeaderSearchResult::Found;
            result.nLine = i;
            result.nHandle = handle;
            return result;
        }
    }
    return result;
}
