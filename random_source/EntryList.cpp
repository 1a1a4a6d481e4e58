// SPDX-License-Identifier: GPL-3.0-or-later
#include "random_source/EntryList.h"

#include <QByteArrayView>
#include <QCryptographicHash>

#include <cstring>

namespace quenlar {

EntryList::EntryList(QByteArray bytes)
    : m_bytes(std::move(bytes))
{
    const char* const data = m_bytes.constData();
    const qsizetype size = m_bytes.size();
    m_end = size > 0 && data[size - 1] == '\n' ? size - 1 : size;
    if (size == 0)
        return;
    // A line starts at 0 and after every line feed but a final one.
    m_starts.push_back(0);
    const char* at = data;
    const char* const end = data + m_end;
    while (const void* feed = std::memchr(at, '\n', std::size_t(end - at))) {
        at = static_cast<const char*>(feed) + 1;
        m_starts.push_back(at - data);
    }
}

QString EntryList::sha256() const
{
    return QString::fromLatin1(
        QCryptographicHash::hash(m_bytes, QCryptographicHash::Sha256).toHex());
}

std::uint64_t EntryList::firstNonUtf8Line() const
{
    if (QByteArrayView(m_bytes).isValidUtf8())
        return 0;
    for (std::uint64_t i = 0; i < size(); ++i) {
        const std::string_view text = entry(i);
        if (!QByteArrayView(text.data(), qsizetype(text.size())).isValidUtf8())
            return i + 1;
    }
    return size(); // a line break cannot break UTF-8: never reached
}

} // namespace quenlar
