#pragma once
// Where the main window's controls go when the window grows. The template places every control
// for the window's first size; a larger window gives its extra room to the group tree, the
// header tree and the HTML view, and two splitters share it out: one between the group tree's
// column and the right side (its offset x: the column is so many pixels wider than on the
// template), one between the header tree and the view (offset y: the header tree so many pixels
// taller than its share, HeaderTreeShare, of the height the window grew by; the view takes the
// rest). Every other control keeps its place relative to its corner.
//
//   const QRect r = kestro::PlaceControl(templateRect, Anchor::TopRight, growth, split);
#include <QPoint>
#include <QRect>
#include <QSize>

namespace kestro {

enum class Anchor {
    TopLeft,         // the left button row: where the template put it
    TopRight,        // the right button rows: as far from the right edge as on the template
    RightPaneLeft,   // the search row: follows the left edge of the right side
    GroupTree,       // grows down, and across with the left splitter
    BelowGroupTree,  // the part list: at the bottom, as wide as the group tree's column
    HeaderTree,      // grows across, and down with the right splitter
    View,            // the HTML view (and the hidden text pane under it): takes the rest
    BottomRow,       // status line and progress bar: at the bottom, across the whole window
    BottomRight,     // the stop control over the right end of the status line
    LeftSplitter,    // the handle between the group tree's column and the right side
    RightSplitter,   // the handle between the header tree and the view
};

// The splitters' limits on the template, in pixels: how much narrower the group tree's column
// and the header tree may become (minLeft, minTop, negative), how much the right side may
// narrow beyond the room the window grew by (maxLeft), and how much the view may shrink
// (maxTop). Growth adds to the maxima.
struct SplitLimits {
    int minLeft = 0, maxLeft = 0;
    int minTop = 0, maxTop = 0;
};

// The part of the added height the header tree gets with the splitter at its place: 40 %.
int HeaderTreeShare(int heightGrowth);

// The rectangle of a control placed at r on the template, in a window grown by growth (never
// negative: the template size is the smallest) with the splitters at split.
QRect PlaceControl(const QRect& r, Anchor anchor, QSize growth, QPoint split);

// The split kept within the limits at the given growth.
QPoint ClampSplit(QPoint split, QSize growth, const SplitLimits& limits);

}  // namespace kestro
