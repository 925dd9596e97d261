// The MIME part walk over any lines: it never nests deeper than its limit, numbers leaves in
// order, keeps header fields within their limit, and shows only a part that was offered; the
// header fold join over the same lines loses and adds nothing.
#include <algorithm>
#include <set>

#include "tests/fuzz/FuzzSupport.h"
#include "textcodec/MimeWalk.h"
#include "textcodec/Unfold.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using textcodec::CMimeWalk;
    using textcodec::MimeEntity;
    CMimeWalk walk;
    int lastNumber = 0;
    std::set<int> offered;
    // The fold join gives back every byte it took, in order, however the lines fold.
    textcodec::CHeaderFoldJoin join(textcodec::Utf8Decoding::On);
    std::string taken, given;
    const auto give = [&given](const std::string& line) { given += line; };
    for (std::string_view line : fuzz::Lines(fuzz::AsText(data, size))) {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        taken += line;
        join.Take(std::string(line), give);
        if (walk.Take(line) != CMimeWalk::Line::HeaderEnd) continue;
        const MimeEntity& e = walk.Entity();
        fuzz::Check(e.nDepth >= 0 && std::size_t(e.nDepth) <= CMimeWalk::kMaxDepth);
        fuzz::Check(e.strContentType.size() <= CMimeWalk::kMaxField);
        fuzz::Check(!e.strType.empty());
        if (e.bForwarded) {
            fuzz::Check(e.nForwardedHeader == lastNumber + 1);
            lastNumber = e.nForwardedHeader;
            walk.MarkShowable(lastNumber, true);
            offered.insert(lastNumber);
        }
        if (e.kind == MimeEntity::Kind::Leaf) {
            fuzz::Check(e.nLeaf == lastNumber + 1);
            lastNumber = e.nLeaf;
            if (e.IsText()) {
                walk.MarkShowable(lastNumber);
                offered.insert(lastNumber);
            }
        }
        for (const std::string& kept : e.mainLines)
            fuzz::Check(kept.size() <= CMimeWalk::kMaxField);
    }
    walk.Finish();
    join.End(give);
    fuzz::Check(given == taken);
    fuzz::Check(walk.Shown() == -1 || offered.count(walk.Shown()) == 1);
    // Parameters of any value: an extended value never grows past its text.
    const std::string_view text = fuzz::AsText(data, size);
    for (const char* name : {"boundary", "name", "filename"})
        if (const auto value = textcodec::MimeParameter(text, name))
            fuzz::Check(value->size() <= 3 * text.size());  // kept characters grow
    return 0;
}
