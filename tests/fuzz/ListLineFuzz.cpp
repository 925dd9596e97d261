// The lines of a server's replies that become the group list and the group's range: the LIST
// line parser, the split at the first blank, the GROUP reply and the status-line codes; and a
// group name from LIST made into a folder name. The input is two lines: the second is the other
// name of the folder-name check.
#include "kestro/nntp/NntpClient.h"
#include "kestro/nntp/NntpCommands.h"
#include "kestro/nntp/NntpReplies.h"
#include "platform/Paths.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

void CheckFolderName(const std::string& name) {
    const std::string folder = platform::SafeComponent(name);
    fuzz::Check(!folder.empty() && folder.size() <= 255);
    fuzz::Check(folder.find('/') == std::string::npos && folder.find('\0') == std::string::npos);
    fuzz::Check(folder != "." && folder != "..");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::AsText(data, size);
    const std::size_t lf = text.find('\n');
    const std::string line(text.substr(0, lf));
    const std::string other(lf == std::string_view::npos ? std::string_view()
                                                         : text.substr(lf + 1));

    nntp::GroupListEntry entry;
    if (nntp::ParseListLine(line, entry)) {
        // The four fields and the three blanks between them make the line.
        const std::size_t fields = entry.strName.size() + entry.strLast.size() +
                                   entry.strFirst.size() + entry.strPost.size();
        fuzz::Check(fields + 3 == line.size());
        fuzz::Check(entry.strName.find(' ') == std::string::npos);
    }
    std::string before, after;
    if (nntp::SplitAtBlank(line, before, after))
        fuzz::Check(before + " " + after == line);
    else
        fuzz::Check(before.empty() && after.empty());

    long first = -1, last = -1;
    nntp::ParseGroupReply(line, first, last);
    fuzz::Check(first >= 0 && last >= 0);
    nntp::IsMultiLineStatus(line);
    nntp::IsStatusLine(line);

    CheckFolderName(entry.strName);
    CheckFolderName(other);
    if (entry.strName != other)
        fuzz::Check(platform::SafeComponent(entry.strName) != platform::SafeComponent(other));
    return 0;
}
