/*
 * Computes control rectangles and split positions for a window grown beyond its template size.
 * Negative growth counts as zero. The header tree gets 40 % of the added height, and the right
 * splitter's y moves both the tree's bottom and the view's top.
 */
#include "kestro/app/MainLayout.h"

#include <algorithm>

namespace kestro {

// For example, 100 pixels of added height gives the header tree 40, and negative growth gives 0.
int HeaderTreeShare(int heightGrowth) { return std::max(0, heightGrowth) * 2 / 5; }

QRect PlaceControl(const QRect& r, Anchor anchor, QSize growth, QPoint split) {
    const int gw = std::max(0, growth.width());
    const int gh = std::max(0, growth.height());
    const int sx = split.x();
    const int sy = split.y() + HeaderTreeShare(gh);
    switch (anchor) {
    case Anchor::TopLeft:
        return r;
    case Anchor::TopRight:
        return r.translated(gw, 0);
    case Anchor::RightPaneLeft:
        return r.translated(sx, 0);
    case Anchor::GroupTree:
        return r.adjusted(0, 0, sx, gh);
    case Anchor::BelowGroupTree:
        return r.translated(0, gh).adjusted(0, 0, sx, 0);
    case Anchor::HeaderTree:
        return r.adjusted(sx, 0, gw, sy);
    case Anchor::View:
        return r.adjusted(sx, sy, gw, gh);
    case Anchor::BottomRow:
        return r.translated(0, gh).adjusted(0, 0, gw, 0);
    case Anchor::BottomRight:
        return r.translated(gw, gh);
    case Anchor::LeftSplitter:
        return r.translated(sx, 0).adjusted(0, 0, 0, gh);
    case Anchor::RightSplitter:
        // Moved with both splitters; its width grows by gw - sx, so its right end follows the
        // window's edge.
        return r.translated(sx, sy).adjusted(0, 0, gw - sx, 0);
    }
    return r;
}

QPoint ClampSplit(QPoint split, QSize growth, const SplitLimits& limits) {
    const int gw = std::max(0, growth.width());
    const int gh = std::max(0, growth.height());
    const int share = HeaderTreeShare(gh);
    // The y limit applies to the header tree's whole extra height (split plus share). For example,
    // gh 100 gives a share of 40; split.y 80 makes 120, which is clamped to maxTop 0 + 100 = 100,
    // and the result is 60.
    return {std::clamp(split.x(), limits.minLeft, std::max(limits.minLeft, limits.maxLeft + gw)),
            std::clamp(split.y() + share, limits.minTop,
                       std::max(limits.minTop, limits.maxTop + gh)) -
                share};
}

}  // namespace kestro
