// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "random_source/clsTrueRnd.h"
#include "random_source/ServiceInfo.h"
#include "tools/quenlar_draw/Output.h"

#include <QString>

#include <cstdint>

namespace quenlar::draw {

// What --inspect looks at: one service of a catalogue and the batch to ask for.
struct InspectTarget {
    QString cataloguePath;
    std::int32_t index = 1;
    ServiceInfo service;
    std::int32_t length = 0; // fitted into the service's batch limits, as a request does
};

// Sends one request for the service and shows every stage of reading its reply, for a
// person writing a catalogue entry. A failing stage names the setting that made it fail and
// what the reply holds there. Returns true when every stage succeeded; throws OutputFailed when
// the output does not take the report.
// The request goes on the random source's road: its keys, its turn and the pause its reply asks
// for are those of a draw.
bool inspectService(const InspectTarget& target, clsTrueRnd& rnd, Output& out);

} // namespace quenlar::draw
