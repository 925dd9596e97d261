#include "kestro/compose/ReplySetup.h"

#include <strings.h>

#include "kestro/mime/ArticleSplitter.h"
#include "kestro/store/HeaderDb.h"
#include "platform/Paths.h"

namespace compose {
namespace {

// The group's header database and the shown article's part files are reached only here.
std::string StoredValue(const char* value) { return value ? std::string(value) : std::string(); }

std::string StoredReferences(const ReplyRequest& r, const std::string& number) {
    return StoredValue(FindReference(r.workDir, r.strServer, r.strGroup, number));
}

std::string StoredMessageId(const ReplyRequest& r, const std::string& number) {
    return StoredValue(FindMessageId(r.workDir, r.strServer, r.strGroup, number));
}

std::filesystem::path PartFile(const ReplyRequest& r) {
    return CArticleSplitter::PartFilePath(platform::PartFolder(), r.strPartText, r.nPartData);
}

}  // namespace

ReplySetup PrepareReply(const ReplyRequest& request) {
    ReplySetup setup;
    if (request.bPartSelected) setup.strQuoteFile = PartFile(request).string();

    const std::size_t blank = request.strHeaderLabel.find(' ');
    if (!request.bArticleSelected || blank == std::string::npos) return setup;
    setup.strOrigSubject = request.strHeaderLabel.substr(blank + 1);
    const std::string number = request.strHeaderLabel.substr(0, blank);

    const std::string references = StoredReferences(request, number);
    const std::string messageId = StoredMessageId(request, number);
    if (!references.empty()) setup.strReferences = references + ' ';
    setup.strReferences += messageId;
    return setup;
}

std::string ReplySubject(const std::string& origSubject) {
    if (origSubject.empty()) return {};
    if (origSubject.size() >= 4 && strncasecmp(origSubject.c_str(), "re: ", 4) == 0)
        return origSubject;
    return "Re: " + origSubject;
}

bool IsHtmlQuoteFile(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    return dot != std::string::npos && strcasecmp(path.c_str() + dot, ".htm") == 0;
}

}  // namespace compose
