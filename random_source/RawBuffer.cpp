// SPDX-License-Identifier: GPL-3.0-or-later
#include "random_source/RawBuffer.h"

namespace quenlar {

// Reads the buffer by which of its three forms the variant holds: the text form counts its pieces,
// the byte form its bytes, the empty form nothing. releaseRoom moves the text form's vectors out.
qsizetype RawBuffer::size() const
{
    if (const auto* t = std::get_if<TextValues>(&m_value))
        return t->size();
    if (const auto* b = std::get_if<QByteArray>(&m_value))
        return b->size();
    return 0;
}

std::vector<QString> RawBuffer::texts() const
{
    std::vector<QString> out;
    if (const auto* t = std::get_if<TextValues>(&m_value)) {
        out.reserve(t->pieces.size());
        for (qsizetype i = 0; i < t->size(); ++i)
            out.push_back(t->at(i).toString());
    }
    return out;
}

TextValues RawBuffer::releaseRoom() &&
{
    TextValues room;
    if (auto* t = std::get_if<TextValues>(&m_value)) {
        room.pieces = std::move(t->pieces);
        room.numbers = std::move(t->numbers);
    }
    // Whatever form it held, the buffer now holds nothing and size() gives 0.
    m_value = std::monostate{};
    return room;
}

} // namespace quenlar
