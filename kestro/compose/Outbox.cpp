/*
 * Keeps posts as text files under workDir/outbox. Encode writes each PostRequest field as a name,
 * a blank and its Base64 text on a CR LF line, then the HTML and UTF8 flags and an END line.
 * LoadOutboxPost reads them back and accepts the file only once END is reached. WriteWhole writes
 * to a mkstemp name in the same folder, syncs it, renames it over the target and syncs the folder.
 * SendOutbox loads each file in name order, runs a CArticlePost on it, deletes what was posted,
 * writes the Message-ID into the rest, and stops once the server is unreachable.
 */
#include "kestro/compose/Outbox.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <system_error>

#include "kestro/compose/MessageId.h"
#include "textcodec/CTextConverter.h"

namespace compose {
namespace {

constexpr const char* kExtension = ".post";
constexpr const char* kEndLine = "END";

// Each value on a line of its own, base64 encoded, after its name.
struct Field {
    const char* name;
    std::string PostRequest::*value;
};
// Encode and LoadOutboxPost both walk this table, so a PostRequest string field needs only one
// entry here; settingsPath is not stored and comes from the caller on load.
constexpr Field kFields[] = {
    {"SERVER", &PostRequest::strServer},         {"GROUP", &PostRequest::strGroup},
    {"SUBJECT", &PostRequest::strSubject},       {"REFERENCES", &PostRequest::strReferences},
    {"BODY", &PostRequest::strBody},             {"MESSAGEID", &PostRequest::strMessageId},
    {"FOLLOWUPTO", &PostRequest::strFollowupTo}, {"CANCEL", &PostRequest::strCancel},
    {"SUPERSEDES", &PostRequest::strSupersedes}, {"TARGETFROM", &PostRequest::strTargetFrom},
};

std::string Encode(const PostRequest& request) {
    std::string text;
    for (const Field& f : kFields)
        text += std::string(f.name) + " " + CTextConverter::Base64Encode(request.*f.value) + "\r\n";
    text += std::string("HTML ") + (request.bHtml ? "1" : "0") + "\r\n";
    text += std::string("UTF8 ") + (request.charset == ArticleCharset::Utf8 ? "1" : "0") + "\r\n";
    text += std::string(kEndLine) + "\r\n";
    return text;
}

bool WriteWhole(const std::filesystem::path& file, const std::string& text) {
    // The temporary file lies in the target's folder, so the rename stays within one file system.
    std::string temp = (file.parent_path() / ".post-XXXXXX").string();
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return false;
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                         ::fsync(fd) == 0;
    ::close(fd);
    // rename replaces an existing file in one step, which UpdateOutboxPost relies on; on any
    // failure the temporary file goes and the target stays as it was.
    if (!written || ::rename(temp.c_str(), file.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    // The rename itself reaches the disk.
    if (const int dir = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

}  // namespace

std::filesystem::path SaveToOutbox(const std::filesystem::path& workDir,
                                   const PostRequest& request) {
    const std::filesystem::path folder = workDir / kOutboxFolder;
    std::error_code ec;
    // Errors are not checked here; a missing folder makes mkstemp fail in WriteWhole, and the
    // empty path is returned.
    std::filesystem::create_directories(folder, ec);
    const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    // The time first, so the names sort oldest first; the Message-ID keeps them apart.
    const std::string id = MakeMessageId("x");
    std::filesystem::path file =
        folder / (std::to_string(now.count()) + "-" + id.substr(1, id.find('@') - 1) + kExtension);
    return WriteWhole(file, Encode(request)) ? file : std::filesystem::path();
}

bool UpdateOutboxPost(const std::filesystem::path& file, const PostRequest& request) {
    return WriteWhole(file, Encode(request));
}

std::vector<std::filesystem::path> OutboxPosts(const std::filesystem::path& workDir) {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    // A missing folder sets ec and gives no entries instead of throwing.
    for (const auto& entry : std::filesystem::directory_iterator(workDir / kOutboxFolder, ec)) {
        if (entry.is_regular_file(ec) && entry.path().extension() == kExtension)
            files.push_back(entry.path());
    }
    // Names begin with the time, so sorting them orders the posts oldest first.
    std::sort(files.begin(), files.end());
    return files;
}

bool LoadOutboxPost(const std::filesystem::path& file, PostRequest& request) {
    std::ifstream in(file, std::ios::binary);
    PostRequest loaded;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Only a file that reaches END replaces request, and settingsPath is kept from the caller;
        // a file cut short leaves request untouched and returns false.
        if (line == kEndLine) {
            loaded.settingsPath = request.settingsPath;
            request = std::move(loaded);
            return true;
        }
        // Unknown names are ignored; a line without a blank gives an empty value.
        const std::size_t blank = line.find(' ');
        const std::string name = line.substr(0, blank);
        const std::string value = blank == std::string::npos ? "" : line.substr(blank + 1);
        if (name == "HTML") loaded.bHtml = value == "1";
        if (name == "UTF8")
            loaded.charset = value == "1" ? ArticleCharset::Utf8 : ArticleCharset::Iso2022Jp;
        for (const Field& f : kFields) {
            if (name == f.name) loaded.*f.value = CTextConverter::Base64Decode(value);
        }
    }
    return false;
}

void RemoveOutboxPost(const std::filesystem::path& file) {
    std::error_code ec;
    std::filesystem::remove(file, ec);
}

OutboxResult SendOutbox(const std::filesystem::path& workDir,
                        const std::filesystem::path& settingsPath, IPostView& view) {
    OutboxResult result;
    const std::vector<std::filesystem::path> files = OutboxPosts(workDir);
    for (std::size_t i = 0; i < files.size(); ++i) {
        PostRequest request;
        request.settingsPath = settingsPath;
        // An unreadable file counts as left, and the run goes on with the next one.
        if (!LoadOutboxPost(files[i], request)) {
            ++result.nLeft;
            continue;
        }
        CArticlePost post(view);
        std::string message;
        const PostResult sent = post.Run(request, message);
        if (sent == PostResult::Posted) {
            RemoveOutboxPost(files[i]);
            ++result.nSent;
            continue;
        }
        // Its Message-ID kept, a later try cannot post it twice.
        if (request.strMessageId.empty()) {
            // Only a request without an ID takes the one this attempt used from post.MessageId().
            request.strMessageId = post.MessageId();
            UpdateOutboxPost(files[i], request);
        }
        ++result.nLeft;
        if (!message.empty()) result.messages.push_back(message);
        // The files not yet tried are counted as left: with five files and the second unreached,
        // nLeft gains 1 and then 3.
        if (post.Unreached()) {
            result.nLeft += static_cast<int>(files.size() - i - 1);
            break;
        }
    }
    return result;
}

}  // namespace compose
