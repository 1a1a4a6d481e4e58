// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>

namespace quenlar {

// Where a window frame of frameSize goes beside the frame anchor, tops aligned or moved down or
// up just enough to stay inside available: to the right of it, else to the left. Nothing when
// neither side leaves the whole frame inside available.
std::optional<QPoint> besidePosition(const QRect& anchor, const QSize& frameSize,
                                     const QRect& available);

// The frame of a window of frameSize that opens by the frame anchor: beside it when the area
// has room (besidePosition), else as little over it as it can, on the side with more room; its
// size cut to available, and always wholly inside it.
QRect fittedFrame(const QRect& anchor, const QSize& frameSize, const QRect& available);

// A frame moved, and cut when it is larger, to lie wholly inside available.
QRect fittedInto(const QRect& frame, const QRect& available);

} // namespace quenlar
