// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "tools/quenlar_draw/ValueWriter.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace quenlar::draw {

// A command line that cannot be used: the tool prints the message and a usage line and
// ends with status 2.
struct UsageError {
    QString message;
};

enum class DrawMode {
    Numbers, // numbers in 0..1, or multiplied and truncated
    Raw,     // the raw values, or with binary the bytes
    Range,   // whole numbers LO..HI by rejection
    List,
    Check,
    Inspect,
    Stats,     // numbers drawn as in Numbers, their figures printed instead of them
    StoreKey,  // a key from standard input into the keyring
    ForgetKey, // a key out of the keyring
};

struct DrawOptions {
    DrawMode mode = DrawMode::Numbers;
    QString cataloguePath; // empty: the program's catalogue, then the user's
    QString service;       // empty: the first
    std::int64_t count = 10;
    std::int32_t accuracy = 1;
    std::optional<std::int32_t> length; // empty: the service's largest batch
    std::optional<double> multiplier;
    std::int64_t rangeLow = 0;
    std::int64_t rangeHigh = 0;
    bool binary = false;
    std::optional<std::int32_t> timeout; // seconds a request may take; empty: the service's
    // The longest wait for a pause that the run meets before its first request (one that an
    // earlier run or another program left); a longer one ends the run with status 75.
    std::int32_t maxWaitSeconds = 10;
    OutputFormat format = OutputFormat::Lines;
    bool dryRun = false; // tell what the draw would ask for, and send nothing
    QString keyName;     // StoreKey, ForgetKey: the NAME of %env:NAME%
    bool help = false;
    bool version = false;
};

// Parses the arguments (argv without the program name's special meaning: the first entry
// is the program). Raises UsageError.
DrawOptions parseDrawOptions(const QStringList& arguments);

// The text of --help.
QString drawHelpText();

} // namespace quenlar::draw
