// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "random_source/Conversions.h"
#include "random_source/RawBuffer.h"

#include <cmath>
#include <cstdint>

namespace quenlar {

class clsTrueRnd;

// Value i of a batch as a whole number: a byte, or a text read as a number. Raises
// InvalidArgument naming the value (counted from 1) when it is no number or no whole one, with
// the keys of the request masked, as a value may echo what the request carried.
std::int64_t wholeValueOrRaise(const RawBuffer& buffer, qsizetype i, const StrictNumberReader& read,
                               const clsTrueRnd& rnd);
inline std::int64_t wholeValue(const RawBuffer& buffer, qsizetype i, const StrictNumberReader& read,
                               const clsTrueRnd& rnd)
{
    // A text read as a number when the batch was taken, as nearly every one is: NaN fails the
    // test.
    if (buffer.holdsTexts()) {
        const double value = buffer.numberAt(i);
        if (value == std::trunc(value) && std::fabs(value) <= 9.2e18)
            return static_cast<std::int64_t>(value);
    }
    return wholeValueOrRaise(buffer, i, read, rnd);
}

} // namespace quenlar
