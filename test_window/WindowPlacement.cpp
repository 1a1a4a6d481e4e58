// SPDX-License-Identifier: GPL-3.0-or-later
#include "test_window/WindowPlacement.h"

#include <algorithm>

namespace quenlar {

// Returns at once for an empty frame or one wider or taller than available. Past that check the
// clamp's upper bound is never below its lower one, as std::clamp requires.
std::optional<QPoint> besidePosition(const QRect& anchor, const QSize& frameSize,
                                     const QRect& available)
{
    if (frameSize.isEmpty() || frameSize.width() > available.width() ||
        frameSize.height() > available.height())
        return std::nullopt;
    // QRect's right() and bottom() are the last pixel inside, one short of left() + width().
    const int top = std::clamp(anchor.top(), available.top(),
                               available.top() + available.height() - frameSize.height());
    // One past the anchor's last column, so the frame touches it without overlap. An anchor at 100
    // and 500 wide gives 600, and a 300-wide frame fits an area from 0 to 1920, since 900 ≤ 1920.
    const int right = anchor.left() + anchor.width();
    if (right >= available.left() &&
        right + frameSize.width() <= available.left() + available.width())
        return QPoint(right, top);
    // The frame's right edge lands on anchor.left(). An anchor at 200 and a 300-wide frame give
    // -100, left of an area starting at 0, so nothing is returned.
    const int left = anchor.left() - frameSize.width();
    if (left >= available.left() && anchor.left() <= available.left() + available.width())
        return QPoint(left, top);
    return std::nullopt;
}

QRect fittedInto(const QRect& frame, const QRect& available)
{
    // The size is cut before the clamps, so their bounds stay ordered.
    const QSize size = frame.size().boundedTo(available.size());
    const int x = std::clamp(frame.left(), available.left(),
                             available.left() + available.width() - size.width());
    const int y = std::clamp(frame.top(), available.top(),
                             available.top() + available.height() - size.height());
    return {QPoint(x, y), size};
}

QRect fittedFrame(const QRect& anchor, const QSize& frameSize, const QRect& available)
{
    if (const std::optional<QPoint> at = besidePosition(anchor, frameSize, available))
        return {*at, frameSize};
    const int roomRight = available.left() + available.width() - (anchor.left() + anchor.width());
    const int roomLeft = anchor.left() - available.left();
    // Flush with the far edge of the side with more room: it covers the anchor least there.
    const int x = roomRight >= roomLeft ? available.left() + available.width() - frameSize.width()
                                        : available.left();
    // The top is aligned with the anchor first; fittedInto then moves the frame down or up and
    // cuts it to fit.
    return fittedInto(QRect(QPoint(x, anchor.top()), frameSize), available);
}

} // namespace quenlar
