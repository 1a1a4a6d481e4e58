// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "random_source/clsTrueRnd.h"

#include <QString>

#include <vector>

namespace quenlar {

// What a service last said it still allows, as the window tells it: "Service "X" allows
// 96800 more bits and 998 more requests, as it said at 2026-12-14 10:30:00 +01:00."; empty
// when it said nothing.
QString allowanceNotice(const QString& serviceName, const std::vector<Allowance>& told);

// Why the window sends no request: the service said it allows less than one batch needs.
QString allowanceRefusal(const QString& serviceName, const clsTrueRnd::Shortfall& shortfall);

} // namespace quenlar
