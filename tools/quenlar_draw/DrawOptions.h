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
    Shuffle,   // the entries of a list, or the numbers of --range, in a random order
    Pick,      // pick distinct entries of them, in the order drawn
    Strings,   // count strings of stringLength characters of the alphabet
    Verify,    // recompute a receipt's results from its values
};

// The characters of --string without --alphabet: A-Z, a-z, 0-9.
QString defaultAlphabet();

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
    // Shuffle and Pick draw from the numbers of --range when ranged, else from the list; Range,
    // Shuffle and Pick are fair draws (see FairDraw).
    bool ranged = false;
    QString listPath;       // Shuffle, Pick: "-" for standard input; Verify: empty for none
    std::uint64_t pick = 0; // Pick: K
    std::int64_t stringLength = 0;
    QString alphabet;    // Strings
    QString receiptPath; // empty: none
    QString verifyPath;  // Verify: the receipt
    bool help = false;
    bool version = false;
};

// Parses the arguments (argv without the program name's special meaning: the first entry
// is the program). Raises UsageError.
DrawOptions parseDrawOptions(const QStringList& arguments);

// The text of --help.
QString drawHelpText();

} // namespace quenlar::draw
