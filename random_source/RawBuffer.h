// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "random_source/TextCompare.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <limits>
#include <memory>
#include <variant>
#include <vector>

namespace quenlar {

// The values cut from a text reply: one text and the places of its pieces, so that a
// batch of ten thousand values is a few allocations, not ten thousand.
struct TextValues {
    QString text;
    std::vector<TextPiece> pieces;
    // Each piece read as a number once, when the batch was taken. NaN where the piece is no
    // number (a number read is never NaN): the draw that reaches it reads it again and
    // raises that reading's error. Empty when the values were read as texts alone.
    std::vector<double> numbers;
    // The bytes the text was decoded from, for messages about a reply that was no text;
    // may be empty.
    QByteArray reply;

    qsizetype size() const { return qsizetype(pieces.size()); }
    QStringView at(qsizetype i) const
    {
        const TextPiece& p = pieces[std::size_t(i)];
        return QStringView(text).mid(p.start, p.length);
    }
};

// The buffer of raw values: nothing before the first reply, then the texts of a text
// reply or the bytes of a byte reply, indexed from 0.
class RawBuffer {
public:
    RawBuffer() = default;
    explicit RawBuffer(TextValues texts)
        : m_value(std::move(texts))
    {
    }
    explicit RawBuffer(QByteArray bytes)
        : m_value(std::move(bytes))
    {
    }

    bool holdsNothing() const { return std::holds_alternative<std::monostate>(m_value); }
    bool holdsTexts() const { return std::holds_alternative<TextValues>(m_value); }
    bool holdsBytes() const { return std::holds_alternative<QByteArray>(m_value); }

    // Number of values; 0 when it holds nothing.
    qsizetype size() const;

    // Only valid for the form the buffer holds and an index within it.
    QStringView textAt(qsizetype i) const { return std::get<TextValues>(m_value).at(i); }
    // Of a text buffer: the text and the places of its values.
    const TextValues& textValues() const { return std::get<TextValues>(m_value); }
    // NaN for a value read as text alone, as for one that is no number: a draw reads its text.
    double numberAt(qsizetype i) const
    {
        const std::vector<double>& numbers = std::get<TextValues>(m_value).numbers;
        return std::size_t(i) < numbers.size() ? numbers[std::size_t(i)]
                                               : std::numeric_limits<double>::quiet_NaN();
    }
    std::uint8_t byteAt(qsizetype i) const
    {
        return static_cast<std::uint8_t>(std::get<QByteArray>(m_value)[i]);
    }
    const QByteArray& bytes() const { return std::get<QByteArray>(m_value); }
    // Of a text buffer: the bytes of the reply it was read from, when they were kept.
    const QByteArray& textReply() const { return std::get<TextValues>(m_value).reply; }

    // The values as separate texts (for tests and inspection; the draw reads in place).
    std::vector<QString> texts() const;

    // The room of a text buffer's places and numbers, for the next batch's reading to fill:
    // the memory a batch takes is then the last batch's, not new memory to be faulted in.
    TextValues releaseRoom() &&;

private:
    std::variant<std::monostate, TextValues, QByteArray> m_value;
};

} // namespace quenlar
