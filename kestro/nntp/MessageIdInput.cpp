/*
 * Trims the user's text, refuses any blank or control byte, brackets a bare id, and checks for one
 * bracket pair around text holding an "@".
 */
#include "kestro/nntp/MessageIdInput.h"

#include <algorithm>

namespace nntp {

MessageIdProblem NormalizeMessageId(std::string_view text, std::string& id) {
    id.clear();
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    if (text.empty()) return MessageIdProblem::Empty;
    if (std::any_of(text.begin(), text.end(), [](char c) {
            const auto b = static_cast<unsigned char>(c);
            return b <= ' ' || b == 0x7f;
        }))
        return MessageIdProblem::Blank;
    std::string candidate(text);
    // Brackets are added only when both are missing: "a@b" becomes "<a@b>", while "<a@b" stays as
    // it is and fails below as NoAt.
    if (!candidate.starts_with('<') && !candidate.ends_with('>'))
        candidate = "<" + candidate + ">";
    // One pair of brackets, around the whole id, and an "@" with text on both sides inside.
    const std::string_view inner = std::string_view(candidate).substr(1, candidate.size() - 2);
    if (candidate.size() < 2 || !candidate.starts_with('<') || !candidate.ends_with('>') ||
        inner.find_first_of("<>") != std::string_view::npos)
        return MessageIdProblem::NoAt;
    const std::size_t at = inner.rfind('@');
    // The last "@" counts, so "<a@b@c>" passes; "<@b>" and "<a@>" do not.
    if (at == std::string_view::npos || at == 0 || at + 1 == inner.size())
        return MessageIdProblem::NoAt;
    // Length is checked last, so an overlong id without an "@" reports NoAt.
    if (candidate.size() > kMaxMessageIdSize) return MessageIdProblem::TooLong;
    id = std::move(candidate);
    return MessageIdProblem::None;
}

}  // namespace nntp
