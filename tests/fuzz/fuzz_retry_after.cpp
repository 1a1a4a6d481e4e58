// SPDX-License-Identifier: GPL-3.0-or-later
// The Retry-After reading on arbitrary header texts, and on HTTP dates built from the input,
// whose pause is known.
#include "random_source/Pacing.h"
#include "tests/fuzz/FuzzSupport.h"

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

using namespace quenlar;

namespace {

constexpr qint64 kDay = 24 * 60 * 60 * 1000;
// The last millisecond of the year 9999: later moments have no HTTP date.
constexpr qint64 kLatest = 253402300799999;

QDateTime moment(FuzzedDataProvider& in)
{
    return QDateTime::fromMSecsSinceEpoch(in.ConsumeIntegralInRange<qint64>(0, kLatest),
                                          QTimeZone::utc());
}

// Digits only, blanks around them: the seconds they say, a day at most.
std::optional<qint64> secondsAsked(const QString& header)
{
    const QString text = header.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    qint64 seconds = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        seconds = std::min<qint64>(seconds * 10 + (c.unicode() - u'0'), kDay / 1000);
    }
    return seconds * 1000;
}

void anyHeader(const QString& header, const QDateTime& now)
{
    const auto delay = retryAfterDelay(header, now);
    if (delay)
        QUENLAR_FUZZ_CHECK(delay->count() >= 0 && delay->count() <= kDay);
    if (const auto asked = secondsAsked(header))
        QUENLAR_FUZZ_CHECK(delay && delay->count() == *asked);
}

// An HTTP date in its preferred form, within a few days of now: the pause until then.
void httpDate(FuzzedDataProvider& in, const QDateTime& now)
{
    const qint64 offset = in.ConsumeIntegralInRange<qint64>(-3 * kDay, 3 * kDay);
    QDateTime until = now.addMSecs(offset);
    until = until.addMSecs(-(until.toMSecsSinceEpoch() % 1000)); // whole seconds only
    if (until.date().year() < 1 || until.date().year() > 9999)
        return;
    const QString blanks = in.ConsumeBool() ? QStringLiteral(" \t") : QString();
    const QString header =
        blanks + QLocale::c().toString(until, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss")) +
        QStringLiteral(" GMT") + blanks;
    const auto delay = retryAfterDelay(header, now);
    QUENLAR_FUZZ_CHECK(delay);
    QUENLAR_FUZZ_CHECK(delay->count() == std::clamp(now.msecsTo(until), qint64(0), kDay));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    const QDateTime now = moment(in);
    httpDate(in, now);
    anyHeader(fuzz::remainingText(in), now);
    return 0;
}
