// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

namespace quenlar::draw {

// A write to the tool's output that did not reach it. readerGone: the output is a pipe whose
// reader has ended, which ends the tool quietly, as `head` expects of it.
struct OutputFailed {
    QString message;
    bool readerGone = false;
};

// The tool's output through one buffer of its own, written out whole and checked: a full disk
// or a closed descriptor ends the run with a message instead of a success that lost numbers.
// The file is best left unbuffered, so that each flush is one write of the system.
class Output final {
public:
    // The most that reserve gives room for at once.
    static constexpr std::size_t kCapacity = 1 << 16;

    explicit Output(std::FILE* file, QString name = QStringLiteral("standard output"));
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // Appends; a full buffer is written out. Throws OutputFailed once a write has failed.
    void write(std::string_view text)
    {
        if (text.size() <= kCapacity - m_size) {
            throwIfFailed();
            std::memcpy(m_data.get() + m_size, text.data(), text.size());
            m_size += text.size();
            if (m_size == kCapacity)
                flushOrThrow();
            return;
        }
        writeLong(text);
    }
    void write(char c) { write(std::string_view(&c, 1)); }
    // Room for size bytes (at most kCapacity) at the end of the buffer, which is written out
    // first when it has less; the room ends at limit(). What is put there counts once commit is
    // given its end, and a buffer that commit fills is written out.
    char* reserve(std::size_t size)
    {
        throwIfFailed();
        if (size > kCapacity - m_size)
            flushOrThrow();
        return m_data.get() + m_size;
    }
    const char* limit() const { return m_data.get() + kCapacity; }
    void commit(const char* end)
    {
        m_size = std::size_t(end - m_data.get());
        if (m_size == kCapacity)
            flushOrThrow();
    }
    // Writes out what is buffered. Never throws, so that it may run while the random source
    // waits; a failure is kept and thrown by the next write or by flushOrThrow.
    bool flush() noexcept;
    void flushOrThrow();
    void throwIfFailed() const
    {
        if (m_failure)
            throw *m_failure;
    }
    const std::optional<OutputFailed>& failure() const { return m_failure; }

private:
    void writeLong(std::string_view text);

    std::FILE* m_file;
    QString m_name;
    std::unique_ptr<char[]> m_data;
    std::size_t m_size = 0;
    std::optional<OutputFailed> m_failure;
};

// Standard input, output and error that are closed when the tool starts get /dev/null, so that
// no file or socket the tool opens later takes their number and receives its output. A closed
// standard output gets it read-only: every write to it fails and is reported.
void reserveStandardDescriptors();

} // namespace quenlar::draw
