// The main window that grows: the template's controls at their corners, the trees and the view
// taking the room, the splitters, and the placement kept in kestro.ini for the next start.
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

#include "AppFixture.h"
#include "kestro/app/MainLayout.h"
#include "kestro/widgets/CHtmlViewCtl.h"
#include "kestro/widgets/DialogUnits.h"
#include "kestro/widgets/GrowingDialog.h"
#include "kestro/widgets/Icons.h"

using kestro::Anchor;

TEST(MainLayoutTest, EachAnchorFollowsItsCorner) {
    // Worked through for the header tree: x moves by split.x 7 to 17, width becomes 30 + 100 - 7 =
    // 123, and height becomes 40 + 20 (40 % of 50) - 5 = 55.
    const QRect r(10, 20, 30, 40);
    const QSize growth(100, 50);
    const QPoint split(7, -5);
    const struct {
        Anchor anchor;
        QRect expected;
    } cases[] = {
        {Anchor::TopLeft, QRect(10, 20, 30, 40)},
        {Anchor::TopRight, QRect(110, 20, 30, 40)},
        {Anchor::RightPaneLeft, QRect(17, 20, 30, 40)},
        {Anchor::GroupTree, QRect(10, 20, 37, 90)},
        {Anchor::BelowGroupTree, QRect(10, 70, 37, 40)},
        {Anchor::HeaderTree, QRect(17, 20, 123, 55)},  // 40 % of the growth: 20
        {Anchor::View, QRect(17, 35, 123, 75)},
        {Anchor::BottomRow, QRect(10, 70, 130, 40)},
        {Anchor::BottomRight, QRect(110, 70, 30, 40)},
        {Anchor::LeftSplitter, QRect(17, 20, 30, 90)},
        {Anchor::RightSplitter, QRect(17, 35, 123, 40)},
    };
    // The view takes the other 60 % of the growth: y = 20 + 20 - 5 = 35 and height = 40 + 30 + 5 =
    // 75. The group tree widens by the split and takes the whole growth in height, giving 37 x 90.
    for (const auto& c : cases)
        EXPECT_EQ(kestro::PlaceControl(r, c.anchor, growth, split), c.expected) << int(c.anchor);
    // At the template size with the splitters in place nothing moves.
    for (const auto& c : cases)
        EXPECT_EQ(kestro::PlaceControl(r, c.anchor, QSize(0, 0), QPoint()), r) << int(c.anchor);
}

TEST(MainLayoutTest, SplittersStayWithinTheirLimits) {
    // The limits are x in [-50, 20] and y in [-30, 60] at the template size.
    const kestro::SplitLimits limits{-50, 20, -30, 60};
    EXPECT_EQ(kestro::ClampSplit({-99, -99}, {0, 0}, limits), QPoint(-50, -30));
    EXPECT_EQ(kestro::ClampSplit({99, 99}, {0, 0}, limits), QPoint(20, 60));
    // With growth {50, 10} the upper x limit grows by 50 to 70. The header tree gets 4 of the 10,
    // so y may go 6 further down, to 66, and 4 further up, to -34.
    EXPECT_EQ(kestro::ClampSplit({99, 99}, {50, 10}, limits), QPoint(70, 66));  // share 4
    EXPECT_EQ(kestro::ClampSplit({-99, -99}, {50, 10}, limits), QPoint(-50, -34));
    // Values within the limits are returned unchanged.
    EXPECT_EQ(kestro::ClampSplit({5, 6}, {50, 10}, limits), QPoint(5, 6));
}

TEST(GrowingDialogTest, FlagsMoveAndStretch) {
    const QRect r(10, 20, 30, 40);
    // Each flag applies one part of the growth: kMoveRight adds 5 to x, kMoveDown adds 6 to y,
    // kWiden adds 5 to the width and kHeighten adds 6 to the height.
    EXPECT_EQ(kestro::GrowRect(r, 0, {5, 6}), r);
    EXPECT_EQ(kestro::GrowRect(r, kestro::kMoveRight, {5, 6}), QRect(15, 20, 30, 40));
    EXPECT_EQ(kestro::GrowRect(r, kestro::kMoveDown | kestro::kWiden, {5, 6}),
              QRect(10, 26, 35, 40));
    EXPECT_EQ(kestro::GrowRect(r, kestro::kWiden | kestro::kHeighten, {5, 6}),
              QRect(10, 20, 35, 46));
}

class WindowLayoutTest : public AppTest {
protected:
    // Searches direct children only, so a nested widget with the same "ctl<id>" name is not
    // matched.
    QWidget* Control(int id) {
        return m_dlg->findChild<QWidget*>(QStringLiteral("ctl%1").arg(id),
                                          Qt::FindDirectChildrenOnly);
    }
    QRect Geometry(int id) { return Control(id)->geometry(); }
    CHtmlViewCtl* View() { return m_dlg->findChild<CHtmlViewCtl*>(); }
};

TEST_F(WindowLayoutTest, GrowsWithTheTreesAndTheViewAndKeepsTheControlsAtTheirCorners) {
    CKestroDlg& dlg = Start();
    // Converts the template's dialog units to pixels with the window's font; the template size is
    // also the minimum size.
    const kestro::DialogUnits du(dlg.font());
    EXPECT_EQ(dlg.size(), du.Size(367, 263));
    EXPECT_EQ(dlg.minimumSize(), du.Size(367, 263));
    // A maximum width above 10000 means the window is not capped at its template size.
    EXPECT_GT(dlg.maximumSize().width(), 10000);
    EXPECT_TRUE(dlg.windowFlags() & Qt::WindowMaximizeButtonHint);
    // At first start every control is where the template puts it.
    EXPECT_EQ(Geometry(1002), du.Rect(7, 0, 97, 12));
    EXPECT_EQ(Geometry(1), du.Rect(331, 0, 29, 13));
    EXPECT_EQ(Geometry(1000), du.Rect(7, 13, 97, 199));
    EXPECT_EQ(Geometry(1007), du.Rect(107, 31, 253, 86));
    EXPECT_EQ(Geometry(1013), du.Rect(175, 15, 68, 14));
    EXPECT_EQ(Geometry(1027), du.Rect(7, 212, 97, 30));
    EXPECT_EQ(Geometry(1003), du.Rect(7, 253, 353, 7));

    std::map<int, QRect> before;
    // Records 21 controls before the resize, so each can be compared with its own earlier place.
    for (int id : {1002, 1006, 1012, 1009, 1010, 1011, 1022, 1018, 1,    1000, 1020,
                   1021, 1013, 1019, 1030, 1028, 1029, 1007, 1027, 1032, 1003})
        before[id] = Geometry(id);
    const QRect viewBefore = View()->geometry();

    const int dx = 200, dy = 150;
    dlg.resize(dlg.size() + QSize(dx, dy));
    QCoreApplication::processEvents();
    // The top-left controls stay put, the top-right ones move right by dx, and the group tree only
    // gets taller.
    for (int id : {1002, 1006, 1012, 1009, 1020, 1021, 1013, 1019})
        EXPECT_EQ(Geometry(id), before[id]) << id;
    for (int id : {1010, 1011, 1022, 1018, 1, 1030, 1028, 1029})
        EXPECT_EQ(Geometry(id), before[id].translated(dx, 0)) << id;
    EXPECT_EQ(Geometry(1000), before[1000].adjusted(0, 0, 0, dy));
    // The header tree gets 40 % of the new height, the view the rest.
    const int share = dy * 2 / 5;
    EXPECT_EQ(Geometry(1007), before[1007].adjusted(0, 0, dx, share));
    EXPECT_EQ(View()->geometry(), viewBefore.adjusted(0, share, dx, dy));
    EXPECT_EQ(Geometry(1027), before[1027].translated(0, dy));
    for (int id : {1032, 1003})
        EXPECT_EQ(Geometry(id), before[id].translated(0, dy).adjusted(0, 0, dx, 0)) << id;

    // The splitters share the room out between the group tree and the right side, and between
    // the header tree and the view; the search row follows the right side.
    dlg.MoveSplitters(QPoint(30, 40));
    EXPECT_EQ(Geometry(1000), before[1000].adjusted(0, 0, 30, dy));
    EXPECT_EQ(Geometry(1007), before[1007].adjusted(30, 0, dx, share + 40));
    EXPECT_EQ(View()->geometry(), viewBefore.adjusted(30, share + 40, dx, dy));
    EXPECT_EQ(Geometry(1013), before[1013].translated(30, 0));
    // Never past their limits: the panes keep some room.
    dlg.MoveSplitters(QPoint(-5000, 5000));
    EXPECT_GE(Geometry(1000).width(), 40);
    EXPECT_GE(View()->geometry().height(), 40);
    dlg.MoveSplitters(QPoint(30, 40));

    // A drag on the handle moves the splitter.
    auto* handle = dlg.findChild<QWidget*>(QStringLiteral("splitHeaders"));
    ASSERT_NE(handle, nullptr);
    // A drag from y 1 to y 11 on the header splitter adds 10 to the y offset, 40 to 50; x stays
    // 30.
    QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(5, 1));
    QTest::mouseMove(handle, QPoint(5, 11));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(5, 11));
    EXPECT_EQ(dlg.SplitOffsets(), QPoint(30, 50));
}

TEST_F(WindowLayoutTest, PlacementSplittersAndZoomComeBackAtTheNextStart) {
    CKestroDlg& dlg = Start();
    const kestro::DialogUnits du(dlg.font());
    // The template size plus 120 x 80, above the minimum, so it is stored as is.
    const QSize size = du.Size(367, 263) + QSize(120, 80);
    dlg.resize(size);
    dlg.move(30, 40);
    QCoreApplication::processEvents();
    dlg.MoveSplitters(QPoint(-20, 25));
    dlg.ZoomView(2);
    // Closing the window writes its placement to the [WINDOW] section.
    dlg.done(QDialog::Rejected);
    EXPECT_EQ(Ini("WINDOW", "WIDTH"), std::to_string(size.width()));
    EXPECT_EQ(Ini("WINDOW", "HEIGHT"), std::to_string(size.height()));
    EXPECT_EQ(Ini("WINDOW", "SPLITX"), "-20");
    EXPECT_EQ(Ini("WINDOW", "SPLITY"), "25");
    // Two zoom steps are stored as ZOOM=120 and come back as a factor of 1.2.
    EXPECT_EQ(Ini("WINDOW", "ZOOM"), "120");
    EXPECT_EQ(Ini("WINDOW", "MAXIMIZED"), "0");
    m_dlg.reset();

    CKestroDlg& again = Start();
    EXPECT_EQ(again.size(), size);
    EXPECT_EQ(again.SplitOffsets(), QPoint(-20, 25));
    EXPECT_NEAR(View()->zoomFactor(), 1.2, 0.01);
    const QRect tree = Control(1007)->geometry();
    // The split moves the tree's left edge by -20; its right edge follows the 120 growth; its
    // bottom moves by 25 plus the header share of 80, 80 * 2 / 5 = 32.
    EXPECT_EQ(tree, du.Rect(107, 31, 253, 86).adjusted(-20, 0, 120, 25 + 80 * 2 / 5));
}

TEST_F(WindowLayoutTest, AWindowLeftAsItOpenedWritesNothing) {
    CKestroDlg& dlg = Start();
    dlg.done(QDialog::Rejected);
    // An untouched window writes nothing at all, not even kestro.ini.
    EXPECT_TRUE(FilesIn(m_work).empty());
}

TEST_F(WindowLayoutTest, OddPlacementValuesStartAtTheTemplate) {
    // A width below the minimum, a non-number height, a huge SPLITX and a zero zoom: each one
    // falls back or is clamped instead of being used.
    WriteIni("[WINDOW]\nWIDTH=10\nHEIGHT=x\nSPLITX=99999999\nSPLITY=-7\nZOOM=0\n");
    CKestroDlg& dlg = Start();
    const kestro::DialogUnits du(dlg.font());
    EXPECT_EQ(dlg.size(), du.Size(367, 263));
    EXPECT_LE(dlg.SplitOffsets().x(), 100);  // clamped to its limit
    EXPECT_GT(View()->zoomFactor(), 0.2);
}

// At 200 % the header images are drawn at 32 x 32 device pixels, not a 16-pixel bitmap stretched.
TEST(IconsTest, HeaderImagesAreDrawnForScaledScreens) {
    for (int k = 0; k < 8; ++k) {
        // Asks for 16 x 16 logical pixels at ratio 2.0, which must give 32 x 32 device pixels.
        const QPixmap pixmap = kestro::HeaderIcon(k, k).pixmap(QSize(16, 16), 2.0);
        EXPECT_EQ(pixmap.size(), QSize(32, 32)) << k;
        EXPECT_EQ(pixmap.devicePixelRatio(), 2.0) << k;
        // The result must differ from the 16-pixel image simply scaled up, which shows the icon is
        // drawn at the larger size.
        const QImage scaled = kestro::HeaderImage(k).toImage().scaled(32, 32).convertToFormat(
            QImage::Format_ARGB32_Premultiplied);
        EXPECT_NE(pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied), scaled)
            << k;
    }
    // At ratio 2.0 the app icon must give at least 64 device pixels for a 32-pixel request.
    EXPECT_GE(kestro::AppIcon().pixmap(QSize(32, 32), 2.0).width(), 64);
}

TEST_F(WindowLayoutTest, APlaceOffEveryScreenIsGivenUpForTheTemplatePlace) {
    // A position off every screen is dropped for (0, 0), while the stored size is still used.
    WriteIni("[WINDOW]\nX=-90000\nY=-90000\nWIDTH=900\nHEIGHT=700\n");
    CKestroDlg& dlg = Start();
    EXPECT_EQ(dlg.size(), QSize(900, 700));
    EXPECT_EQ(dlg.pos(), QPoint(0, 0));
}
