// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <string_view>
#include <vector>

namespace quenlar {

// The entries of a list to draw from: each line of the text is one, duplicates and empty lines
// included; the last line counts without a final line break, and the line break (a line feed,
// or a carriage return and a line feed) belongs to no entry. The bytes are kept as they
// are, so that what is printed is what was read.
class EntryList final {
public:
    EntryList() = default;
    explicit EntryList(QByteArray bytes);

    std::uint64_t size() const { return m_starts.size(); }
    std::string_view entry(std::uint64_t index) const
    {
        const qsizetype start = m_starts[std::size_t(index)];
        qsizetype end = index + 1 < size() ? m_starts[std::size_t(index) + 1] - 1 : m_end;
        if (end > start && m_bytes[end - 1] == '\r')
            --end;
        return {m_bytes.constData() + start, std::size_t(end - start)};
    }
    // Bring where an entry starts, then its text, towards the cache: a shuffle reads entries at
    // random, and asked for many at once the memory fetches them side by side.
    void prefetchStart(std::uint64_t index) const { __builtin_prefetch(m_starts.data() + index); }
    void prefetchText(std::uint64_t index) const
    {
        __builtin_prefetch(m_bytes.constData() + m_starts[std::size_t(index)]);
    }
    const QByteArray& bytes() const { return m_bytes; }
    // The SHA-256 of the bytes as read, in lowercase hexadecimal: the list a receipt names.
    QString sha256() const;
    // The number of the first line that is no UTF-8 text (1-based), or 0 when every one is.
    std::uint64_t firstNonUtf8Line() const;

private:
    QByteArray m_bytes;
    std::vector<qsizetype> m_starts;
    qsizetype m_end = 0; // where the last entry ends: before a final line feed
};

} // namespace quenlar
