// SPDX-License-Identifier: GPL-3.0-or-later
#include "test_window/CatalogueWatch.h"

#include "random_source/CatalogueLocation.h"
#include "random_source/clsTrueRnd.h"
#include "test_window/SaveWhole.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSaveFile>
#include <QTimer>

#include <utility>

namespace quenlar {

CatalogueWatch::CatalogueWatch(QString programFolder, std::function<bool()> busy, QObject* parent)
    : QObject(parent)
    , m_programFolder(std::move(programFolder))
    , m_busy(std::move(busy))
{
    // A save is a burst of changes (write, rename, folder): one reread after it settles.
    m_settle = new QTimer(this);
    // Single-shot, and each start restarts a running timer, so a burst of changes within 250 ms
    // ends in one changeSettled.
    m_settle->setSingleShot(true);
    m_settle->setInterval(250);
    connect(m_settle, &QTimer::timeout, this, &CatalogueWatch::changeSettled);
}

LayeredCatalogue CatalogueWatch::load()
{
    // m_files is set before any watch, because watch() watches only the files read. paths() also
    // prefers this list once it is filled.
    m_files = catalogueFiles(m_programFolder);
    LayeredCatalogue catalogue = readLayeredCatalogue(m_files);
    // Kept so that reread can tell a service that moved to another file from an unchanged
    // catalogue.
    m_serviceFiles = catalogue.files;
    return catalogue;
}

QString CatalogueWatch::paths() const
{
    // Before the first load m_files is empty, so the list is worked out afresh, and catalogueFiles
    // can raise here as it does in load.
    return (m_files.isEmpty() ? catalogueFiles(m_programFolder) : m_files)
        .join(QStringLiteral(" and "));
}

void CatalogueWatch::watch()
{
    // The watcher is made on the first call only, and later calls only add paths. Its signals
    // restart the settle timer rather than emitting changed, so a save is read once.
    if (!m_watcher) {
        m_watcher = new QFileSystemWatcher(this);
        connect(m_watcher, &QFileSystemWatcher::fileChanged, m_settle, qOverload<>(&QTimer::start));
        connect(m_watcher, &QFileSystemWatcher::directoryChanged, m_settle,
                qOverload<>(&QTimer::start));
    }
    QStringList wanted;
    // Adds each path once and only if it exists, because QFileSystemWatcher cannot watch a path
    // that is not there.
    const auto want = [&](const QString& path) {
        if (QFileInfo::exists(path) && !wanted.contains(path))
            wanted.append(path);
    };
    for (const QString& file : m_files) {
        want(file);
        want(QFileInfo(file).absolutePath());
    }
    // The user's file and its folder, or, while there is no folder, the one it will be made in.
    const QFileInfo user(userCatalogue());
    want(user.filePath());
    // If the user's folder is missing, its parent is watched instead, so making the folder
    // triggers a reread and the next watch() adds the folder itself.
    if (user.dir().exists())
        want(user.absolutePath());
    else
        want(QFileInfo(user.absolutePath()).absolutePath());
    // Only paths not yet watched are passed on, and addPaths is skipped when none are new.
    const QStringList watched = m_watcher->files() + m_watcher->directories();
    QStringList added;
    for (const QString& path : wanted)
        if (!watched.contains(path))
            added.append(path);
    if (!added.isEmpty())
        m_watcher->addPaths(added);
}

void CatalogueWatch::changeSettled()
{
    // While busy, the change is only marked. takeUpPending later restarts the timer, so no reread
    // runs inside a handler, printing or a wait.
    if (m_busy()) {
        m_pending = true; // taken up when the handler ends or printing stops
        return;
    }
    m_pending = false;
    Q_EMIT changed();
}

void CatalogueWatch::takeUpPending()
{
    // Restarts the settle timer rather than emitting changed, so the reread comes a moment later
    // and busy is checked again first.
    if (m_pending)
        m_settle->start();
}

std::optional<LayeredCatalogue> CatalogueWatch::reread(const clsTrueRnd& oRnd)
{
    // A file replaced by an editor is a new file, no longer watched.
    watch();
    const QString kept = QStringLiteral("The services loaded before stay in use.");
    QStringList files;
    try {
        // When the program's catalogue is in neither place, this raises. The error is reported
        // with the note that the services stay, and nothing changes.
        files = catalogueFiles(m_programFolder);
    } catch (const Error& e) {
        Q_EMIT faultFound(CatalogueFault{{}, e, {}}.report(kept));
        return std::nullopt;
    }
    LayeredCatalogue catalogue = readLayeredCatalogue(files);
    // A fault in the program's file is reported first. Of the user's faults, only the first is
    // shown.
    if (catalogue.programFault) {
        Q_EMIT faultFound(catalogue.programFault->report(kept));
        return std::nullopt;
    }
    if (!catalogue.userFaults.empty()) {
        Q_EMIT faultFound(catalogue.userFaults.front().report(kept));
        return std::nullopt;
    }
    // A catalogue with no service is refused too, so a reread cannot leave the window with an
    // empty service list.
    if (catalogue.services.empty()) {
        Q_EMIT faultFound(QStringLiteral("The service catalogue %1 holds no service. %2")
                              .arg(files.join(QStringLiteral(" and ")), kept));
        return std::nullopt;
    }
    // The fault is cleared and the new file list taken only after every check has passed. The
    // second watch() adds any file in that list that is not watched yet.
    Q_EMIT faultGone();
    m_files = files;
    watch();

    // oRnd numbers its services from 1. The catalogue is returned when the services differ or when
    // a service comes from another file, for example the same service moved into the user's file.
    std::vector<ServiceInfo> before;
    for (std::int32_t i = 1; i <= oRnd.ServiceCount(); ++i)
        before.push_back(*oRnd.ServiceRecord(i));
    if (before == catalogue.services && m_serviceFiles == catalogue.files)
        return std::nullopt;
    m_serviceFiles = catalogue.files;
    return catalogue;
}

QString CatalogueWatch::prepareUserCatalogue(const QString& path)
{
    // An existing file is left as it is and only watched. The folder and the example are made only
    // when the file is missing.
    if (!QFileInfo::exists(path)) {
        const QString folder = QFileInfo(path).absolutePath();
        if (!QDir().mkpath(folder))
            return QStringLiteral("The folder \"%1\" for your own services could not be made.")
                .arg(QDir::toNativeSeparators(folder));
        // QSaveFile replaces the target only when it is committed, so the example is written to
        // the path whole or not at all.
        QSaveFile file(path);
        if (!saveWhole(file, userCatalogueExample()))
            return QStringLiteral("Your own services could not be written to \"%1\": %2")
                .arg(QDir::toNativeSeparators(path), file.errorString());
    }
    // Watched after the file exists, so the new file and its folder are among the watched paths
    // and the user's next save triggers a reread.
    watch();
    return {};
}

} // namespace quenlar
