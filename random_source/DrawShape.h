// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "random_source/FairDraw.h"

#include <QList>
#include <QString>

#include <cstdint>

namespace quenlar {

// What a fair draw draws, as the user asked for it: its mode and the options that shape it.
// The results are the sampler's indices standing for entries of a list, whole numbers of a
// range or characters of an alphabet.
struct DrawShape {
    enum class Mode {
        Shuffle, // every entry, in a random order
        Pick,    // pick distinct entries, in the order drawn
        Numbers, // count whole numbers of low..high, repeats allowed
        Strings, // count strings of length characters of the alphabet
    };

    Mode mode = Mode::Numbers;
    // Shuffle and Pick draw the whole numbers low..high when ranged, else the entries of a list.
    bool ranged = false;
    std::int64_t low = 0;
    std::int64_t high = 0;
    std::uint64_t listEntries = 0;
    std::uint64_t pick = 0;
    std::uint64_t count = 0;
    std::uint64_t length = 0;
    QList<char32_t> alphabet;

    // The choices of each of the sampler's draws: the entries, the numbers of the range or the
    // characters; UINT64_MAX for a range of 2^64 numbers.
    std::uint64_t choices() const;
    FairDraw::Kind kind() const
    {
        return mode == Mode::Shuffle || mode == Mode::Pick ? FairDraw::Kind::Order
                                                           : FairDraw::Kind::Repeats;
    }
    // The sampler's results: one a printed result, and length a string.
    std::uint64_t draws() const;
    // The printed results.
    std::uint64_t results() const;
    double entropy() const { return FairDraw::entropyOf(kind(), choices(), draws()); }
    // The draw from a service of base possible values; raises what FairDraw raises.
    FairDraw makeDraw(std::uint64_t base) const
    {
        return FairDraw(kind(), choices(), draws(), base);
    }
    // The number an index of a range stands for.
    std::int64_t number(std::uint64_t index) const
    {
        return std::int64_t(std::uint64_t(low) + index);
    }
    // "shuffle", "pick", "numbers" or "strings".
    QString modeName() const;
    // The Unicode characters of a text, as an alphabet holds them.
    static QList<char32_t> charactersOf(const QString& text);
};

} // namespace quenlar
