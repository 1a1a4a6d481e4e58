// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "random_source/LayeredCatalogue.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class QFileSystemWatcher;
class QTimer;

namespace quenlar {

class clsTrueRnd;

// The catalogue files the window lists, the program's and the user's: read at start, watched,
// and read again a moment after one of them is saved, once the window can take the change.
class CatalogueWatch final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CatalogueWatch)

public:
    // busy: whether the window cannot take a change now (a handler running, printing, a wait).
    CatalogueWatch(QString programFolder, std::function<bool()> busy, QObject* parent = nullptr);

    // Reads the catalogue files; raises when the program's is in neither place. The watch
    // begins once the caller has taken the services (watch).
    LayeredCatalogue load();
    // The files read, or those that would be before the first load; raises as load does.
    QString paths() const;
    // Watches the catalogue files and their folders; editors replace a file rather than write
    // it, which the watch of the file alone misses.
    void watch();
    // Reads the files again: the catalogue when it differs from what oRnd holds; nothing when
    // it does not, or cannot be used (faultFound says why, and the services stay as they are).
    std::optional<LayeredCatalogue> reread(const clsTrueRnd& oRnd);
    // A handler of the window has ended: a change that came while the window was busy is read
    // a moment later.
    void takeUpPending();
    // Makes the user's catalogue at path from the commented example when there is none, and
    // watches it. Why it could not be made; empty when it is there.
    QString prepareUserCatalogue(const QString& path);

Q_SIGNALS:
    // A file changed and the window can take it: time to reread.
    void changed();
    // A reread that failed, and when one succeeds again.
    void faultFound(const QString& message);
    void faultGone();

private:
    void changeSettled();

    QString m_programFolder;
    std::function<bool()> m_busy;
    QStringList m_files;                 // read, in order
    std::vector<QString> m_serviceFiles; // the file of each service read
    QFileSystemWatcher* m_watcher = nullptr;
    QTimer* m_settle = nullptr; // one reread for the burst of changes a save makes
    bool m_pending = false;     // a change came while the window was busy
};

} // namespace quenlar
