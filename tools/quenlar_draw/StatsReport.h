// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "statistics/Summary.h"
#include "tools/quenlar_draw/ValueWriter.h"

#include <QString>

#include <cstdint>
#include <string>

namespace quenlar::draw {

// The figures of --stats: the raw values the service delivered and the numbers drawn
// from them, for one service and accuracy.
struct StatsReport {
    QString service;
    std::int32_t accuracy = 1;
    bool bytes = false; // the service delivers bytes: the Monte Carlo estimate of pi applies
    stats::Summary raw;
    stats::Summary drawn;
};

// The report as a table (lines), one JSON object, or a CSV header and a line per stream.
// A figure that the values cannot give is "undefined" in the table, null in JSON and an
// empty field in CSV.
std::string statsText(const StatsReport& report, OutputFormat format);

} // namespace quenlar::draw
