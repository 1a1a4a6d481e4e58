// SPDX-License-Identifier: GPL-3.0-or-later
#include "random_source/MemoryPaceStore.h"

namespace quenlar {

PaceRecord MemoryPaceStore::read(const QString& address) const
{
    const std::lock_guard lock(m_mutex);
    // An unknown address gives a default-constructed record.
    return m_records.value(address);
}

void MemoryPaceStore::update(const QString& address,
                             const std::function<bool(PaceRecord& record)>& change)
{
    // One lock covers reading, changing and storing, so no other update can interleave between
    // them.
    const std::lock_guard lock(m_mutex);
    PaceRecord record = m_records.value(address);
    // A change that returns false leaves the store as it was.
    if (change(record))
        m_records.insert(address, record);
}

} // namespace quenlar
