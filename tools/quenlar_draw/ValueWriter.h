// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "random_source/RawBuffer.h"
#include "tools/quenlar_draw/Output.h"

#include <QStringView>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace quenlar::draw {

enum class OutputFormat { Lines, Csv, Json };

// Writes values one by one in the chosen format, so that whatever is written is complete:
// finish() closes the CSV line or the JSON array, also after an error or an interruption.
// Each value goes straight into the output's buffer; whoever waits for the network first
// flushes the output.
class ValueWriter final {
public:
    ValueWriter(Output& out, OutputFormat format);
    ValueWriter(const ValueWriter&) = delete;
    ValueWriter& operator=(const ValueWriter&) = delete;

    // Opens the output (the JSON array); finish() closes only what was opened.
    void start();
    // One value, already in the text of its format (a number, a quoted string or a field).
    void write(std::string_view value);
    // A value as a service wrote it: as it is in lines, a field in CSV, in JSON a number
    // when it is one as JSON writes them, else a string. In lines, a value with a line break
    // in it throws Error, with the values before it written.
    void writeText(QStringView text);
    // The first count values of a batch of texts, each as writeText writes it.
    void writeTexts(const RawBuffer& buffer, qsizetype count);
    // A text of UTF-8 (an entry of a list, a drawn string) that is never a number: as it is in
    // lines, a field in CSV, a string in JSON. In lines it holds no line feed.
    void writeEntry(std::string_view utf8);
    void writeInteger(std::int64_t value);
    // A number as shortestText writes it.
    void writeShortest(double value);
    // A whole number as wholeText writes it.
    void writeWhole(double value);
    // Raw bytes, for the binary output; no separators.
    void writeBytes(const char* data, std::size_t size);
    // Ends the output (the CSV line break, the JSON closing bracket) and writes it out; throws
    // OutputFailed when the output did not take it.
    void finish();

    OutputFormat format() const { return m_format; }
    long long written() const { return m_written; }

private:
    // As lines, values that lie one after another in their text, one unit apart, are that text
    // narrowed at once with a line feed where each value ends. Writes the first values of the
    // count that lie so and are ASCII; returns how many.
    qsizetype writeAdjacentLines(const RawBuffer& buffer, qsizetype count);
    // A text value the general way: separators aside, what writeText writes.
    std::string exactText(QStringView text) const;
    // Whether a value copied as ASCII is its text in the format, or needs the general way.
    bool standsAsCopied(std::string_view value) const;
    // The text as writeText writes it, put at at with room for text.size() bytes; nullptr when
    // the text needs the general way.
    char* putText(char* at, QStringView text) const;

    // The value that put writes at a place with room for size bytes, between its separators.
    // put returns the value's end, or nullptr to write nothing; false then.
    template <typename Put> bool writeValue(std::size_t size, Put put);

    // The texts of numbers written before, by their bits: a service of few possible values
    // gives the same numbers again and again, and their text is the dearest step in writing
    // them. Made with the first number.
    struct ShortestText {
        std::uint64_t bits = 0;
        std::uint8_t size = 0; // 0: empty
        char text[32];
    };
    std::unique_ptr<std::array<ShortestText, 4096>> m_shortestTexts;

    Output& m_out;
    OutputFormat m_format;
    long long m_written = 0;
    bool m_started = false;
    bool m_finished = false;
};

} // namespace quenlar::draw
