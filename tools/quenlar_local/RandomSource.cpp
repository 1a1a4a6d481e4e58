#include "tools/quenlar_local/RandomSource.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <utility>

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

} // namespace quenlar::local
