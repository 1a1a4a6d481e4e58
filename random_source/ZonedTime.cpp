// SPDX-License-Identifier: GPL-3.0-or-later
#include "random_source/ZonedTime.h"

#include <QLocale>

#include <cstdlib>

namespace quenlar {

QString zonedTime(const QDateTime& moment, const QString& format)
{
    // The C locale: digits and names as the format says, whatever the user's language.
    const QString time = QLocale::c().toString(moment, format);
    const int offset = moment.offsetFromUtc();
    if (offset == 0)
        return time + QStringLiteral(" UTC");
    const int minutes = std::abs(offset) / 60;
    return QStringLiteral("%1 %2%3:%4")
        .arg(time, offset < 0 ? QStringLiteral("-") : QStringLiteral("+"))
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

} // namespace quenlar
