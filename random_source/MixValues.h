// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "random_source/RawBuffer.h"
#include "random_source/ServiceInfo.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quenlar {

// The arithmetic of a mix, apart from any request: a source's batch as whole numbers, the
// batches combined, the machine's generator, and the result as the buffer keeps it.

// How a mix names a source in messages: service "NAME", or this machine's generator.
QString mixSourceName(const MixSource& source);

// The batch's values as whole numbers within limits; raises TypeMismatch for a value that is
// no number and InvalidArgument for one that is not whole or lies outside, naming source (as
// mixSourceName gives it) and the value's position.
std::vector<std::int64_t> wholeValues(const RawBuffer& batch, LimitRange limits,
                                      const QString& source);

// Value i of the result is Min + (sum over the batches of (v[i] - Min)) mod R, R = Max - Min +
// 1: uniform as soon as one batch is uniform and independent of the others. As long as the
// shortest batch. Values must lie within limits, and Min <= Max.
std::vector<std::int64_t> sumModulo(const std::vector<std::vector<std::int64_t>>& batches,
                                    LimitRange limits);

// count values from the machine's generator (getrandom), each equally likely within limits:
// raw draws that would favour some values are thrown away, not folded in. Raises
// RequestFailed when the generator cannot be read.
std::vector<std::int64_t> systemValues(std::size_t count, LimitRange limits);

// The values as a text batch, one number a line, each already read: the form every reader of
// the buffer knows.
TextValues asTextValues(const std::vector<std::int64_t>& values);

} // namespace quenlar
