// SPDX-License-Identifier: GPL-3.0-or-later
// quenlar-draw's command line on arbitrary argument lists: the input split at NUL bytes into
// the arguments. A usage error is an expected outcome; options that are accepted must be
// ones the draw can use.
#include "tests/fuzz/FuzzSupport.h"
#include "tools/quenlar_draw/DrawOptions.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

using namespace quenlar;
using namespace quenlar::draw;

namespace {

QStringList arguments(const std::uint8_t* data, std::size_t size)
{
    QStringList list{QStringLiteral("quenlar-draw")};
    const char* text = reinterpret_cast<const char*>(data);
    std::size_t start = 0;
    for (std::size_t i = 0; i <= size; ++i) {
        if (i == size || text[i] == '\0') {
            // As a program receives its arguments: bytes, decoded as the locale says.
            list << QString::fromLocal8Bit(text + start, qsizetype(i - start));
            start = i + 1;
        }
    }
    return list;
}

bool draws(DrawMode mode)
{
    return mode == DrawMode::Numbers || mode == DrawMode::Raw || mode == DrawMode::Range ||
           mode == DrawMode::Stats || mode == DrawMode::Shuffle || mode == DrawMode::Pick ||
           mode == DrawMode::Strings;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QStringList list = arguments(data, size);
    DrawOptions options;
    try {
        options = parseDrawOptions(list);
    } catch (const UsageError& e) {
        QUENLAR_FUZZ_CHECK(!e.message.isEmpty());
        return 0;
    }
    if (options.help || options.version)
        return 0;
    QUENLAR_FUZZ_CHECK(options.count >= 0);
    QUENLAR_FUZZ_CHECK(options.accuracy >= 1);
    QUENLAR_FUZZ_CHECK(!options.length || *options.length >= 1);
    QUENLAR_FUZZ_CHECK(options.maxWaitSeconds >= 0);
    QUENLAR_FUZZ_CHECK(!options.timeout || *options.timeout >= 1);
    QUENLAR_FUZZ_CHECK(!options.multiplier || std::isfinite(*options.multiplier));
    QUENLAR_FUZZ_CHECK(!options.multiplier || options.mode == DrawMode::Numbers);
    QUENLAR_FUZZ_CHECK(!options.binary || options.mode == DrawMode::Raw);
    if (options.mode == DrawMode::Range || options.ranged)
        QUENLAR_FUZZ_CHECK(options.rangeLow <= options.rangeHigh);
    // A fair draw has something to draw, and a receipt only where one is written.
    if (options.mode == DrawMode::Pick)
        QUENLAR_FUZZ_CHECK(options.pick >= 1 && (options.ranged || !options.listPath.isEmpty()));
    if (options.mode == DrawMode::Strings)
        QUENLAR_FUZZ_CHECK(options.stringLength >= 1 && !options.alphabet.isEmpty());
    if (!options.receiptPath.isEmpty())
        QUENLAR_FUZZ_CHECK(!options.dryRun &&
                           (options.mode == DrawMode::Range || options.mode == DrawMode::Shuffle ||
                            options.mode == DrawMode::Pick || options.mode == DrawMode::Strings));
    // A service named on the command line is named by something.
    QUENLAR_FUZZ_CHECK(options.service.isEmpty() || list.contains(options.service) ||
                       std::any_of(list.begin(), list.end(),
                                   [&](const QString& a) { return a.endsWith(options.service); }));
    if (!draws(options.mode))
        QUENLAR_FUZZ_CHECK(options.count == 10 && options.maxWaitSeconds == 10);
    return 0;
}
