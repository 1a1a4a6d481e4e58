// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QString>

namespace quenlar {

// The moment in its own time (the local time, for a moment converted with toLocalTime) in the
// format, followed by its offset from UTC: "07:06:46 +01:00", or "06:06:46 UTC" at none.
QString zonedTime(const QDateTime& moment, const QString& format);

} // namespace quenlar
