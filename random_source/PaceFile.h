// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "random_source/PaceStore.h"

#include <QString>

namespace quenlar {

// The pace of the services in a small JSON file that every program of the user shares:
//   {"services": {"<address>": {"heldUntil": <ms>, "lastRequest": <ms>}}}
// A writer holds a lock file beside it while it reads, changes and rewrites the file, and the
// new file replaces the old one whole, so a reader never sees half of it. A missing or
// unreadable file counts as empty and is written afresh by the next change.
class PaceFile final : public PaceStore {
public:
    explicit PaceFile(QString path);

    // pace.json in the state folder.
    static QString defaultPath();
    QString path() const { return m_path; }

    PaceRecord read(const QString& address) const override;
    void update(const QString& address,
                const std::function<bool(PaceRecord& record)>& change) override;

private:
    QString m_path;
};

} // namespace quenlar
