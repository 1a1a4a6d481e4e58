// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace quenlar {

// What a service said it still allows, in one unit ("bits", "values" or "requests"), and when
// it said so.
struct Allowance {
    double amount = 0;
    QString unit;
    qint64 at = 0; // UTC milliseconds since the epoch

    friend bool operator==(const Allowance&, const Allowance&) = default;
};

// A service's pace as it outlives the program, in UTC milliseconds since the epoch: wall-clock
// time, since a steady clock means nothing to another process.
struct PaceRecord {
    PaceRecord(std::optional<qint64> held = {}, std::optional<qint64> last = {},
               std::vector<Allowance> allowances = {})
        : heldUntil(held)
        , lastRequest(last)
        , left(std::move(allowances))
    {
    }

    std::optional<qint64> heldUntil;   // the end of the last pause the service asked for
    std::optional<qint64> lastRequest; // when the last request went to it
    std::vector<Allowance> left;       // what its last reply that told it said it allows

    friend bool operator==(const PaceRecord&, const PaceRecord&) = default;
};

// Where the pace of each service is kept between runs and shared by the programs that run at
// once. A service is known by its address as the catalogue writes it. Nothing raises: a store
// that cannot be read gives empty records, one that cannot be written keeps nothing.
class PaceStore {
public:
    virtual ~PaceStore() = default;

    // The record kept for the address; empty when there is none.
    virtual PaceRecord read(const QString& address) const = 0;
    // Reads the record, lets change alter it and keeps the result, with no other writer in
    // between; change returns false to leave the record as it was.
    virtual void update(const QString& address,
                        const std::function<bool(PaceRecord& record)>& change) = 0;
};

} // namespace quenlar
