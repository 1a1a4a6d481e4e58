// SPDX-License-Identifier: GPL-3.0-or-later
#include "random_source/DrawShape.h"

#include <limits>

namespace quenlar {

std::uint64_t DrawShape::choices() const
{
    if (mode == Mode::Strings)
        return std::uint64_t(alphabet.size());
    if (mode == Mode::Numbers || ranged) {
        // The span is taken in unsigned arithmetic, so low -2 and high 3 give span 5 and 6 choices
        // without signed overflow. The full 64-bit range would need 2^64, so it stays at
        // UINT64_MAX.
        const std::uint64_t span = std::uint64_t(high) - std::uint64_t(low);
        return span == std::numeric_limits<std::uint64_t>::max() ? span : span + 1;
    }
    return listEntries;
}

std::uint64_t DrawShape::draws() const
{
    switch (mode) {
    case Mode::Shuffle:
        return choices();
    case Mode::Pick:
        return pick;
    case Mode::Numbers:
        return count;
    case Mode::Strings:
        // Strings draw one character at a time: 3 strings of length 8 take 24 draws.
        return count * length;
    }
    return 0;
}

std::uint64_t DrawShape::results() const
{
    return mode == Mode::Strings ? count : draws();
}

QString DrawShape::modeName() const
{
    switch (mode) {
    case Mode::Shuffle:
        return QStringLiteral("shuffle");
    case Mode::Pick:
        return QStringLiteral("pick");
    case Mode::Numbers:
        return QStringLiteral("numbers");
    case Mode::Strings:
        return QStringLiteral("strings");
    }
    return {};
}

QList<char32_t> DrawShape::charactersOf(const QString& text)
{
    // toUcs4 joins surrogate pairs, so a character outside the BMP is one alphabet entry.
    const QList<uint> codes = text.toUcs4();
    return QList<char32_t>(codes.begin(), codes.end());
}

} // namespace quenlar
