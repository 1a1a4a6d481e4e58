// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <random>
#include <string>

namespace quenlar::bench {

// A batch as quenlar-local writes it: count values from 0 to 255, one a line, the same for the
// same seed.
inline std::string lineBatch(unsigned seed, int count)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> value(0, 255);
    std::string body;
    for (int i = 0; i < count; ++i)
        body += std::to_string(value(random)) + '\n';
    return body;
}

} // namespace quenlar::bench
