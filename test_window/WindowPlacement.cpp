// SPDX-License-Identifier: GPL-3.0-or-later
#include "test_window/WindowPlacement.h"

#include <algorithm>

namespace quenlar {

std::optional<QPoint> besidePosition(const QRect& anchor, const QSize& frameSize,
                                     const QRect& available)
{
    if (frameSize.isEmpty() || frameSize.width() > available.width() ||
        frameSize.height() > available.height())
        return std::nullopt;
    // QRect's right() and bottom() are the last pixel inside, one short of left() + width().
    const int top = std::clamp(anchor.top(), available.top(),
                               available.top() + available.height() - frameSize.height());
    const int right = anchor.left() + anchor.width();
    if (right >= available.left() &&
        right + frameSize.width() <= available.left() + available.width())
        return QPoint(right, top);
    const int left = anchor.left() - frameSize.width();
    if (left >= available.left() && anchor.left() <= available.left() + available.width())
        return QPoint(left, top);
    return std::nullopt;
}

} // namespace quenlar
