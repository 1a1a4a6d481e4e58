// SPDX-License-Identifier: GPL-3.0-or-later
#include "test_window/AllowanceText.h"

#include "random_source/Conversions.h"
#include "random_source/ZonedTime.h"

#include <QDateTime>
#include <QStringList>

#include <cmath>

namespace quenlar {

namespace {

QString saidAt(qint64 at)
{
    // The instant is given in milliseconds since the epoch and is converted to local time before
    // formatting.
    return zonedTime(QDateTime::fromMSecsSinceEpoch(at).toLocalTime(),
                     QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace

QString allowanceNotice(const QString& serviceName, const std::vector<Allowance>& told)
{
    // An empty list produces an empty string, so there is no notice to show.
    if (told.empty())
        return {};
    QStringList amounts;
    for (const Allowance& allowance : told)
        amounts << QStringLiteral("%1 more %2").arg(numberText(allowance.amount), allowance.unit);
    // The last amount is joined with "and" and the others with commas: "a, b and c". A single
    // amount stands alone.
    const QString last = amounts.takeLast();
    const QString all = amounts.isEmpty()
                            ? last
                            : amounts.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
    // The time shown is taken from the first allowance only.
    return QStringLiteral("Service \"%1\" allows %2, as it said at %3.")
        .arg(serviceName, all, saidAt(told.front().at));
}

QString allowanceRefusal(const QString& serviceName, const clsTrueRnd::Shortfall& shortfall)
{
    // The need is rounded up before it is shown, so a need of 2.3 reads as 3.
    return QStringLiteral("Nothing was sent: service \"%1\" said at %2 that it allows %3 more %4, "
                          "and a batch needs %5. Try a smaller buffer length, or again once it "
                          "allows more.")
        .arg(serviceName, saidAt(shortfall.told.at), numberText(shortfall.told.amount),
             shortfall.told.unit, numberText(std::ceil(shortfall.needs)));
}

} // namespace quenlar
