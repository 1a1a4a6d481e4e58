// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "tools/quenlar_draw/Output.h"

#include <string>
#include <string_view>

namespace quenlar::draw {

enum class OutputFormat { Lines, Csv, Json };

// Writes values one by one in the chosen format, so that whatever is written is complete:
// finish() closes the CSV line or the JSON array, also after an error or an interruption.
// Buffered in the output; whoever waits for the network first flushes the output.
class ValueWriter final {
public:
    ValueWriter(Output& out, OutputFormat format);
    ValueWriter(const ValueWriter&) = delete;
    ValueWriter& operator=(const ValueWriter&) = delete;

    // Opens the output (the JSON array); finish() closes only what was opened.
    void start();
    // One value, already in the text of its format (a number, a quoted string or a field).
    void write(std::string_view value);
    // Raw bytes, for the binary output; no separators.
    void writeBytes(const char* data, std::size_t size);
    // Ends the output (the CSV line break, the JSON closing bracket) and writes it out; throws
    // OutputFailed when the output did not take it.
    void finish();

    OutputFormat format() const { return m_format; }
    long long written() const { return m_written; }

private:
    Output& m_out;
    OutputFormat m_format;
    long long m_written = 0;
    bool m_started = false;
    bool m_finished = false;
};

} // namespace quenlar::draw
