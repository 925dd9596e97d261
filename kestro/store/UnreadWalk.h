#pragma once
// Reading in order: the articles of the header tree in tree order (each thread from its first
// article down through its replies, then the next thread), and the next or previous unread one
// from a given place. The window lists its items' states; the walk chooses.
//
//   std::vector<store::ArticleState> order = ...;  // one per tree item, top to bottom
//   const long next = store::NextUnread(order, current);  // -1: no unread article after it
#include <vector>

namespace store {

enum class ArticleState {
    Unread,
    Read,
    NoArticle,  // an entry that names no article (its id has no brackets): never opened
};

// The first unread entry after from (from -1: from the top); -1 when there is none.
long NextUnread(const std::vector<ArticleState>& order, long from);
// The last unread entry before from (from -1 or past the end: from the bottom); -1 when none.
long PreviousUnread(const std::vector<ArticleState>& order, long from);

}  // namespace store
