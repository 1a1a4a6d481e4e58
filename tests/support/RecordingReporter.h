// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "test_window/ErrorReporter.h"

#include <QString>

#include <vector>

namespace quenlar::test {

// Keeps the window's reports instead of showing them; an offer is kept as a report too, with
// its action, and taken when takeOffers says so.
class RecordingReporter final : public ErrorReporter {
public:
    void report(const QString& message) override { messages.push_back(message); }
    bool offer(const QString& message, const QString& action) override
    {
        messages.push_back(message);
        offers.push_back(action);
        return takeOffers;
    }
    std::vector<QString> messages;
    std::vector<QString> offers; // the actions offered, in order
    bool takeOffers = false;
};

} // namespace quenlar::test
