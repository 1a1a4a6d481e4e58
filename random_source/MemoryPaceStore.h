// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "random_source/PaceStore.h"

#include <QHash>
#include <QString>

#include <mutex>

namespace quenlar {

// The pace of the services for one run of one program: what the state file would keep, when
// that file may not be used.
class MemoryPaceStore final : public PaceStore {
public:
    PaceRecord read(const QString& address) const override;
    void update(const QString& address,
                const std::function<bool(PaceRecord& record)>& change) override;

private:
    mutable std::mutex m_mutex;
    QHash<QString, PaceRecord> m_records;
};

} // namespace quenlar
