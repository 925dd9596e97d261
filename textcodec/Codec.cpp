/*
 * Two helpers over zero-terminated text: the length of the longest prefix of a key found anywhere
 * in a text, and splitting text into at most n fields.
 */
#include "textcodec/Codec.h"

#include <algorithm>

namespace textcodec {

int FindLongestPrefix(std::string_view key, std::string_view text) {
    key = Terminated(key);
    text = Terminated(text);
    std::size_t best = 0;
    // Stops once the whole key matched; an empty key gives 0.
    for (std::size_t p = 0; p < text.size() && best < key.size(); ++p) {
        if (text[p] != key[0]) continue;
        const std::size_t limit = std::min(key.size(), text.size() - p);
        std::size_t k = 1;
        while (k < limit && text[p + k] == key[k]) ++k;
        best = std::max(best, k);
    }
    return static_cast<int>(best);
}

int SplitFields(std::string_view text, std::string* parts, int n, char separator) {
    if (!parts || n <= 0) return 0;
    text = Terminated(text);
    // Fields past the returned count stay empty.
    for (int k = 0; k < n; ++k) parts[k].clear();
    int count = 0;
    std::size_t start = 0;
    // With "a,b,c" and n 2, the parts are "a" and "b"; "c" is dropped.
    while (count < n) {
        const std::size_t pos = text.find(separator, start);
        parts[count++].assign(
            text.substr(start, pos == std::string_view::npos ? pos : pos - start));
        if (pos == std::string_view::npos) break;
        start = pos + 1;
    }
    return count;
}

}  // namespace textcodec
