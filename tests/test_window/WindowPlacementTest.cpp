// SPDX-License-Identifier: GPL-3.0-or-later
// Where a window opens beside another: right, else left, else nowhere in particular.
#include "test_window/WindowPlacement.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

using namespace quenlar;

namespace {

struct PlacementCase {
    const char* name;
    QRect anchor;
    QSize frame;
    QRect available;
    std::optional<QPoint> expected;
};

const QRect fullHd(0, 0, 1920, 1080);

// Names the case where GoogleTest lists the tests.
void PrintTo(const PlacementCase& c, std::ostream* out)
{
    *out << c.name;
}

class BesidePosition : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(BesidePosition, rightElseLeftInsideTheAvailableArea)
{
    const PlacementCase& c = GetParam();
    const std::optional<QPoint> at = besidePosition(c.anchor, c.frame, c.available);
    ASSERT_EQ(at.has_value(), c.expected.has_value());
    if (at) {
        EXPECT_EQ(at->x(), c.expected->x());
        EXPECT_EQ(at->y(), c.expected->y());
    }
}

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
        return std::string(info.param.name);
    });

} // namespace
