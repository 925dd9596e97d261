/*
 * Linear scans over the per-item states, forward or backward from a position, that return the
 * index of the nearest Unread entry.
 */
#include "kestro/store/UnreadWalk.h"

namespace store {

long NextUnread(const std::vector<ArticleState>& order, long from) {
    const long n = static_cast<long>(order.size());
    for (long i = from < 0 ? 0 : from + 1; i < n; ++i)
        if (order[static_cast<std::size_t>(i)] == ArticleState::Unread) return i;
    return -1;
}

long PreviousUnread(const std::vector<ArticleState>& order, long from) {
    const long n = static_cast<long>(order.size());
    // A from of 0 starts at i = -1 and returns -1; a from of exactly n starts at the last entry,
    // just as -1 does.
    for (long i = (from < 0 || from > n) ? n - 1 : from - 1; i >= 0; --i)
        if (order[static_cast<std::size_t>(i)] == ArticleState::Unread) return i;
    return -1;
}

}  // namespace store
