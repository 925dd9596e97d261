#include "kestro/nntp/SenderSplit.h"

#include "kestro/store/CDbAccess.h"
#include "textcodec/CTextConverter.h"

namespace nntp {

namespace {

// The sender split works in two buffers of this size, terminating zero included.
constexpr std::size_t kSenderBufferSize = 1024;

std::string Cut(const std::string& text, std::size_t size) {
    return store::CutToFieldSize(text, size);
}

// Byte offset of the first single-byte character c, skipping double-byte characters (whose
// second byte may equal c); npos when there is none.
std::size_t FindChar(const std::string& text, char c) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == c) return i;
        if (CTextConverter::IsLeadByte(static_cast<unsigned char>(text[i]))) ++i;
    }
    return std::string::npos;
}

void Trim(std::string& s) {
    const std::size_t begin = s.find_first_not_of(' ');
    if (begin == std::string::npos) {
        s.clear();
        return;
    }
    s = s.substr(begin, s.find_last_not_of(' ') - begin + 1);
}

void RemoveLeading(std::string& s, char c) {
    if (!s.empty() && s.front() == c) s.erase(0, 1);
}

void RemoveTrailing(std::string& s, char c) {
    if (!s.empty() && s.back() == c) s.pop_back();
}

}  // namespace

void SplitSender(const std::string& from, std::string& name, std::string& address) {
    std::string a = Cut(from, kSenderBufferSize - 1);
    std::string b;
    if (a.find(' ') == std::string::npos) {
        RemoveLeading(a, '<');
        RemoveTrailing(a, '>');
        name = address = a;
        return;
    }
    // Cuts a at position at, b = what follows it from (at + skip) on.
    const auto cutAt = [&](std::size_t at, std::size_t skip) {
        if (at == std::string::npos) return;
        b = a.substr(at + skip);
        a.erase(at);
    };
    if (a.front() == '<') {
        cutAt(a.find('>'), 1);
    } else if (a.front() == '"') {
        cutAt(a.find('"', 1), 1);
    } else if (a.back() == '>') {
        cutAt(a.find('<'), 0);
    } else {
        cutAt(a.find(' '), 1);
    }
    Trim(a);
    Trim(b);
    RemoveLeading(a, '<');
    RemoveTrailing(a, '>');
    RemoveLeading(b, '<');
    RemoveTrailing(b, '>');
    RemoveLeading(a, '"');
    RemoveTrailing(a, '"');
    RemoveLeading(b, '"');
    RemoveTrailing(b, '"');
    // "@" as a character: the second byte of a double-byte character (the full-width blank
    // among them) is not one.
    if (FindChar(a, '@') != std::string::npos) {
        address = a;
        name = b;
    } else {
        address = b;
        name = a;
    }
}

}  // namespace nntp
