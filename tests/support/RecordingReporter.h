// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "test_window/ErrorReporter.h"

#include <QString>

#include <vector>

namespace quenlar::test {

// Keeps the window's reports instead of showing them.
class RecordingReporter final : public ErrorReporter {
public:
    void report(const QString& message) override { messages.push_back(message); }
    std::vector<QString> messages;
};

} // namespace quenlar::test
