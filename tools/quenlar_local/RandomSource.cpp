// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/quenlar_local/RandomSource.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

namespace quenlar::local {

void fillFromKernel(std::span<std::byte> out)
{
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t got = ::getrandom(out.data() + done, out.size() - done, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw std::system_error(errno, std::generic_category(), "getrandom");
        }
        done += static_cast<std::size_t>(got);
    }
}

RandomSource::RandomSource()
    : m_fill(fillFromKernel)
{
}

RandomSource::RandomSource(Fill fill)
    : m_fill(std::move(fill))
{
}

void RandomSource::fill(std::span<std::byte> out)
{
    if (!out.empty())
        m_fill(out);
}

std::uint64_t RandomSource::next64()
{
    std::byte raw[sizeof(std::uint64_t)];
    m_fill(raw);
    std::uint64_t value = 0;
    std::memcpy(&value, raw, sizeof value);
    return value;
}

std::int32_t RandomSource::uniform(std::int32_t min, std::int32_t max)
{
    if (min > max)
        throw std::invalid_argument("uniform: min above max");
    // At most 2^32, so the span and every offset fit in 64 bits.
    const std::uint64_t span = static_cast<std::uint64_t>(static_cast<std::int64_t>(max) - min) + 1;
    // 2^64 mod span: draws below it are the surplus that would favour small offsets.
    const std::uint64_t surplus = (0 - span) % span;
    std::uint64_t draw = next64();
    while (draw < surplus)
        draw = next64();
    return static_cast<std::int32_t>(static_cast<std::int64_t>(min) +
                                     static_cast<std::int64_t>(draw % span));
}

namespace {

// draw % span with a multiplication instead of a division, for draws and spans of up to 32
// bits (Lemire, Kaser and Kurz, "Faster remainder by direct computation"): the span is the
// same for a whole batch, and a division per value cost more than the rest of the batch.
class Remainder {
public:
    explicit Remainder(std::uint64_t span)
        : m_span(span)
        , m_factor(span > 0xFFFF'FFFFu ? 0 : ~std::uint64_t{0} / span + 1)
    {
    }
    std::uint64_t of(std::uint64_t draw) const
    {
        if (m_span > 0xFFFF'FFFFu)
            return draw; // the whole 32-bit range: every draw is below the span
        // The high 64 bits of fraction * span, the span being below 2^32.
        const std::uint64_t fraction = m_factor * draw;
        const std::uint64_t low = (fraction & 0xFFFF'FFFFu) * m_span;
        const std::uint64_t high = (fraction >> 32) * m_span;
        return (high + (low >> 32)) >> 32;
    }

private:
    std::uint64_t m_span;
    std::uint64_t m_factor;
};

// Maps the pool's draws of Width bytes, low byte first, to out from `done` on, and returns
// the new `done`. A draw from `kept` up is thrown away.
template <std::size_t Width>
std::size_t mapDraws(std::span<const std::byte> pool, std::uint64_t kept,
                     const Remainder& remainder, std::int32_t min, std::span<std::int32_t> out,
                     std::size_t done)
{
    for (std::size_t at = 0; at + Width <= pool.size() && done < out.size(); at += Width) {
        std::uint64_t draw = 0;
        for (std::size_t k = 0; k < Width; ++k)
            draw |= std::uint64_t(std::to_integer<std::uint8_t>(pool[at + k])) << (8 * k);
        if (draw < kept)
            out[done++] = static_cast<std::int32_t>(static_cast<std::int64_t>(min) +
                                                    static_cast<std::int64_t>(remainder.of(draw)));
    }
    return done;
}

} // namespace

void RandomSource::uniform(std::int32_t min, std::int32_t max, std::span<std::int32_t> out)
{
    if (min > max)
        throw std::invalid_argument("uniform: min above max");
    const std::uint64_t span = static_cast<std::uint64_t>(static_cast<std::int64_t>(max) - min) + 1;
    std::size_t width = 1;
    while (width < sizeof(std::uint32_t) && (std::uint64_t{1} << (8 * width)) < span)
        ++width;
    const std::uint64_t draws = std::uint64_t{1} << (8 * width);
    // Draws from `kept` up are the surplus that would favour small offsets.
    const std::uint64_t kept = draws - draws % span;
    const Remainder remainder(span);
    const auto map = [&](std::span<const std::byte> pool, std::size_t done) {
        switch (width) {
        case 1:
            return mapDraws<1>(pool, kept, remainder, min, out, done);
        case 2:
            return mapDraws<2>(pool, kept, remainder, min, out, done);
        case 3:
            return mapDraws<3>(pool, kept, remainder, min, out, done);
        default:
            return mapDraws<4>(pool, kept, remainder, min, out, done);
        }
    };

    std::vector<std::byte> pool;
    std::size_t done = 0;
    while (done < out.size()) {
        // All that is still missing in one fill; rejections, at most half the draws, make
        // the next fills ever smaller.
        pool.resize((out.size() - done) * width);
        fill(pool);
        done = map(pool, done);
    }
}

} // namespace quenlar::local
