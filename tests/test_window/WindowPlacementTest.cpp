// SPDX-License-Identifier: GPL-3.0-or-later
// Where a window opens beside another: right, else left, else nowhere in particular.
#include "test_window/WindowPlacement.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

using namespace quenlar;

namespace {

// One case for besidePosition: the anchor window's frame, the new window's size, the available
// area, and the expected top-left, or none.
struct PlacementCase {
    const char* name;
    QRect anchor;
    QSize frame;
    QRect available;
    std::optional<QPoint> expected;
};

// A 1920x1080 area at the origin, shared by several cases.
const QRect fullHd(0, 0, 1920, 1080);

// Names the case where GoogleTest lists the tests.
void PrintTo(const PlacementCase& c, std::ostream* out)
{
    *out << c.name;
}

// Parametrised over PlacementCase. The PrintTo overload in the same namespace makes GoogleTest
// print each case by its name.
class BesidePosition : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(BesidePosition, rightElseLeftInsideTheAvailableArea)
{
    const PlacementCase& c = GetParam();
    const std::optional<QPoint> at = besidePosition(c.anchor, c.frame, c.available);
    // Presence is asserted first, so an unexpected empty result never reaches the dereferences
    // below.
    ASSERT_EQ(at.has_value(), c.expected.has_value());
    if (at) {
        EXPECT_EQ(at->x(), c.expected->x());
        EXPECT_EQ(at->y(), c.expected->y());
    }
}

// Worked cases. In "right", the anchor's right edge is 100+503=603 and 603+560=1163 fits in 1920.
// In "leftWhenRightIsOnePixelShort", 1503+418=1921 misses by one, so the window goes left at
// 1000-418=582. In "neitherSide", 1003+560 exceeds 1400 and 500-560 is negative. In
// "movedUpToEndAtTheBottom", y becomes 1080-640=440. In "movedDownBelowAPanelOnASecondScreen", y
// is raised to the area's top of 30.
INSTANTIATE_TEST_SUITE_P(
    Cases, BesidePosition,
    ::testing::Values(
        PlacementCase{"right", {100, 100, 503, 478}, {560, 640}, fullHd, QPoint(603, 100)},
        PlacementCase{
            "rightExactlyToTheEdge", {0, 0, 500, 478}, {1420, 640}, fullHd, QPoint(500, 0)},
        PlacementCase{"leftWhenRightIsOnePixelShort",
                      {1000, 100, 503, 478},
                      {418, 640},
                      fullHd,
                      QPoint(582, 100)},
        PlacementCase{"leftExactlyFromTheEdge",
                      {560, 100, 503, 478},
                      {560, 640},
                      QRect(0, 0, 1600, 900),
                      QPoint(0, 100)},
        PlacementCase{
            "neitherSide", {500, 100, 503, 478}, {560, 640}, QRect(0, 0, 1400, 900), std::nullopt},
        PlacementCase{"tallerThanTheArea",
                      {100, 0, 503, 478},
                      {560, 640},
                      QRect(0, 0, 1920, 600),
                      std::nullopt},
        PlacementCase{
            "movedUpToEndAtTheBottom", {100, 700, 503, 478}, {560, 640}, fullHd, QPoint(603, 440)},
        PlacementCase{"movedDownBelowAPanelOnASecondScreen",
                      {1950, 0, 503, 478},
                      {560, 640},
                      QRect(1920, 30, 1920, 1050),
                      QPoint(2453, 30)},
        PlacementCase{"anchorPartlyOffTheLeftEdge",
                      {-300, 100, 503, 478},
                      {560, 640},
                      fullHd,
                      QPoint(203, 100)}),
    [](const ::testing::TestParamInfo<PlacementCase>& info) {
        // The case name becomes the test name's suffix.
        return std::string(info.param.name);
    });

// Like PlacementCase, but the expected result is the whole frame after fitting.
struct FitCase {
    const char* name;
    QRect anchor;
    QSize frame;
    QRect available;
    QRect expected;
};

void PrintTo(const FitCase& c, std::ostream* out)
{
    *out << c.name;
}

class FittedFrame : public ::testing::TestWithParam<FitCase> {};

TEST_P(FittedFrame, besideWhenThereIsRoom_elseWhereItFits_alwaysInside)
{
    const FitCase& c = GetParam();
    // Besides equalling the expected frame, the result must lie wholly inside the available area.
    const QRect frame = fittedFrame(c.anchor, c.frame, c.available);
    EXPECT_EQ(frame, c.expected);
    EXPECT_TRUE(c.available.contains(frame)) << "outside the available area";
}

// A 1280x1024 area, used where neither side of the anchor has room.
const QRect sxga(0, 0, 1280, 1024);

// In "centredMainWindow", the anchor spans 388 to 891, leaving 388 px left and 389 px right, both
// under 560. The right side is wider, so x=1280-560=720. In "tallerThanTheScreenBelow", 500+680
// exceeds 1024, so y=1024-680=344. In "largerThanTheScreen", the height is cut to 497. The left
// has 68 px and the right 69 px, so x=640-560=80.
INSTANTIATE_TEST_SUITE_P(
    Cases, FittedFrame,
    ::testing::Values(
        FitCase{"besideWhenThereIsRoom",
                {100, 100, 503, 478},
                {560, 640},
                fullHd,
                QRect(603, 100, 560, 640)},
        // The main window centred on a 1280x1024 screen: neither side has room for 560 px.
        FitCase{"centredMainWindow_flushRightOnTheWiderSide",
                {388, 273, 503, 478},
                {560, 680},
                QRect(0, 0, 1280, 994),
                QRect(720, 273, 560, 680)},
        FitCase{"tallerThanTheScreenBelow_movedUp",
                {388, 500, 503, 478},
                {560, 680},
                sxga,
                QRect(720, 344, 560, 680)},
        FitCase{"moreRoomLeft_flushLeft",
                {500, 100, 503, 478},
                {560, 640},
                sxga,
                QRect(0, 100, 560, 640)},
        // At a scale of 2 the screen is 640x512 in the window's units.
        FitCase{"largerThanTheScreen_cutToIt",
                {68, 17, 503, 478},
                {560, 1280},
                QRect(0, 0, 640, 497),
                QRect(80, 0, 560, 497)}),
    [](const ::testing::TestParamInfo<FitCase>& info) { return std::string(info.param.name); });

TEST(FittedInto, aRememberedFrameLargerThanTheScreen_isCutAndMovedInside)
{
    // The height 1280 is cut to 1024 at y 0. The right edge 300+1120=1420 passes 1280, so x
    // becomes 160.
    EXPECT_EQ(fittedInto(QRect(300, 200, 1120, 1280), QRect(0, 0, 1280, 1024)),
              QRect(160, 0, 1120, 1024));
    // x -50 is raised to 0. The bottom 900+300=1200 passes 1024, so y becomes 724.
    EXPECT_EQ(fittedInto(QRect(-50, 900, 400, 300), QRect(0, 30, 1280, 994)),
              QRect(0, 724, 400, 300));
    // A frame already inside the area comes back unchanged.
    EXPECT_EQ(fittedInto(QRect(10, 40, 400, 300), QRect(0, 30, 1280, 994)),
              QRect(10, 40, 400, 300));
}

} // namespace
