// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace quenlar::local {

// Random values drawn from the kernel's CSPRNG. Not shared between threads: each
// request makes its own, which costs nothing but a std::function.
class RandomSource final {
public:
    // Fills the whole span or throws std::system_error.
    using Fill = std::function<void(std::span<std::byte>)>;

    RandomSource();
    // A different byte stream, so the sampling can be checked against known input.
    explicit RandomSource(Fill fill);

    void fill(std::span<std::byte> out);
    std::uint64_t next64();
    // Uniform over [min, max] (min <= max), the whole 32-bit range included.
    std::int32_t uniform(std::int32_t min, std::int32_t max);
    // out.size() values uniform over [min, max] (min <= max) from one large fill, and a
    // few more only for the draws that had to be thrown away. Each value takes the fewest
    // bytes that hold max - min; a draw at or above the largest multiple of the span they
    // hold is thrown away, so that no value is favoured.
    void uniform(std::int32_t min, std::int32_t max, std::span<std::int32_t> out);

private:
    Fill m_fill;
};

// getrandom(2) until the span is full: retried on EINTR and on short reads.
void fillFromKernel(std::span<std::byte> out);

} // namespace quenlar::local
