// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "random_source/PaceStore.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

namespace quenlar {

// The pace of the services in a small JSON file that every program of the user shares:
//   {"services": {"<address>": {"heldUntil": <ms>, "lastRequest": <ms>,
//                                "left": [{"amount": <n>, "unit": "bits", "at": <ms>}]}}}
// A writer holds a lock file beside it while it reads, changes and rewrites the file, and the
// new file replaces the old one whole, so a reader never sees half of it. A missing or
// unreadable file counts as empty and is written afresh by the next change; so does one larger
// than kLargestFile. Records that can hold no request any more are dropped when it is written.
//
// The file and its folder are used only while they belong to the user and no one else may
// write them, and neither the file nor its lock is followed when it is a symbolic link:
// otherwise another user could plant a pace that holds the user's services, or have the user
// overwrite a file of theirs. A store whose file fails so reads empty records and keeps nothing;
// open tells why.
class PaceFile final : public PaceStore {
public:
    // Larger files are not read: a service takes about a hundred bytes of the file.
    static constexpr qint64 kLargestFile = 1024 * 1024;

    // What open found: the file's store, or a store in memory for the run and the sentence
    // that says why the file is not used.
    struct Opening {
        std::shared_ptr<PaceStore> store;
        QString warning; // empty when the file is used
    };

    explicit PaceFile(QString path);
    ~PaceFile() override;
    PaceFile(const PaceFile&) = delete;
    PaceFile& operator=(const PaceFile&) = delete;

    // The store of the file at path, its folder made for the user alone when it is missing.
    static Opening open(const QString& path);
    // pace.json in the state folder.
    static QString defaultPath();
    QString path() const { return m_path; }

    PaceRecord read(const QString& address) const override;
    void update(const QString& address,
                const std::function<bool(PaceRecord& record)>& change) override;

private:
    struct Seen;
    struct HeldFolder;

    // The folder's descriptor, opened again when its path no longer leads to the folder held;
    // -1 when it may not be used. m_mutex is held.
    int folder(bool make) const;

    // The document in the file, read through the open folder; nothing when the file may not be
    // used. m_mutex is held.
    std::optional<QJsonObject> document(int folder) const;

    QString m_path;
    QString m_folder;
    QByteArray m_folderName; // encoded for the system
    QByteArray m_name;       // the file's name in its folder
    mutable std::mutex m_mutex;
    mutable std::unique_ptr<HeldFolder> m_held;
    // The file as last read, kept while it is the one at the path: a wait that looks ten times
    // a second reads it once.
    mutable std::unique_ptr<Seen> m_seen;
};

} // namespace quenlar
