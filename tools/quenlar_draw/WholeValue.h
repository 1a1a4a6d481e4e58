// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "random_source/Conversions.h"
#include "random_source/RawBuffer.h"

#include <cstdint>

namespace quenlar {
class clsTrueRnd;
}

namespace quenlar::draw {

// Value i of a batch as a whole number: a byte, or a text read as a number. Raises
// InvalidArgument naming the value (counted from 1) when it is no number or no whole one, with
// the keys of the request masked, as a value may echo what the request carried.
std::int64_t wholeValue(const RawBuffer& buffer, qsizetype i, const StrictNumberReader& read,
                        const clsTrueRnd& rnd);

} // namespace quenlar::draw
