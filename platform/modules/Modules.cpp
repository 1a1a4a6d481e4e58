// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/modules/Modules.h"

#include "platform/curl/CurlModule.h"
#include "platform/keyring/KeychainSecretStore.h"
#include "platform/keyring/KeyringModule.h"
#include "platform/SessionBus.h"
#include "random_source/Error.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QPluginLoader>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace quenlar {

namespace {

// Qt's reasons name the file first; the sentence has named it already.
QString qtReason(const QString& error, const QString& path)
{
    const QString named = u'\'' + path + QStringLiteral("' ");
    const qsizetype at = error.lastIndexOf(named);
    QString reason =
        at < 0 ? QStringLiteral("cannot be loaded: %1").arg(error) : error.mid(at + named.size());
    if (reason.endsWith(u'.'))
        reason.chop(1);
    return reason;
}

// The module's file in the first folder that holds it.
QString moduleFile(const QStringList& folders, const char* file)
{
    const auto found = std::find_if(folders.begin(), folders.end(), [&](const QString& folder) {
        return QFileInfo::exists(QDir(folder).filePath(QLatin1String(file)));
    });
    if (found == folders.end())
        throw std::runtime_error(QStringLiteral("the module %1 is in none of the folders %2")
                                     .arg(QLatin1String(file), folders.join(QStringLiteral(", ")))
                                     .toStdString());
    return QDir(*found).filePath(QLatin1String(file));
}

// What the module at path offers. Qt reads and checks what the file says of itself before the
// dynamic linker maps it, which would end the program with a signal over a file cut short: such
// a file, and one of another kind or build, ends in a sentence instead. The module is never
// unloaded: what it made may outlive every object of the tool (a transfer left to finish).
template <typename Interface> Interface& loadModule(const QString& path)
{
    const auto refused = [&path](const QString& why) {
        return std::runtime_error(QStringLiteral("the module %1 %2").arg(path, why).toStdString());
    };
    // Qt would warn on the standard error that it cannot map an empty file.
    if (QFileInfo(path).size() == 0)
        throw refused(QStringLiteral("is empty"));
    QPluginLoader loader(path);
    const QJsonObject metaData = loader.metaData();
    if (metaData.isEmpty())
        throw refused(qtReason(loader.errorString(), path));

    const QString iid = metaData.value(QLatin1String("IID")).toString();
    const QString wanted = QLatin1String(qobject_interface_iid<Interface*>());
    const QString build = metaData.value(QLatin1String("MetaData"))
                              .toObject()
                              .value(QLatin1String("version"))
                              .toString();
    // A module of another build may lay out what it passes otherwise, whatever interface it
    // names; a plugin that names no build is of another kind unless it claims the interface.
    if (build != QLatin1String(QUENLAR_VERSION) && (iid == wanted || !build.isEmpty()))
        throw refused(QStringLiteral("belongs to another build (%1), not to this program "
                                     "(quenlar %2)")
                          .arg(build.isEmpty() ? QStringLiteral("of no version")
                                               : QStringLiteral("quenlar %1").arg(build),
                               QLatin1String(QUENLAR_VERSION)));
    if (iid != wanted)
        throw refused(QStringLiteral("is a Qt plugin for %1, not for %2").arg(iid, wanted));

    QObject* const root = loader.instance();
    if (!root)
        throw refused(qtReason(loader.errorString(), path));
    auto* const module = qobject_cast<Interface*>(root);
    if (!module)
        throw refused(QStringLiteral("does not offer %1").arg(wanted));
    return *module;
}

HttpRequestFactory loadCurl(const QStringList& folders, const CurlOptions& options)
{
    const CurlModule* module = nullptr;
    try {
        module = &loadModule<CurlModule>(moduleFile(folders, kCurlModuleFile));
    } catch (const std::runtime_error& e) {
        throw Error(
            ErrorKind::ObjectNotSet,
            QStringLiteral("no HTTP request object was made: %1").arg(QString::fromUtf8(e.what())));
    }
    return module->requestFactory(options);
}

OnDemandSecretStore::Made loadKeyring(const QStringList& folders,
                                      const std::shared_ptr<EventPump>& pump)
{
    // Loading Qt D-Bus to learn that there is no bus costs more than the question.
    if (sessionBusUnreachable())
        return {nullptr, KeychainSecretStore::noSessionBus()};
    try {
        return {
            loadModule<KeyringModule>(moduleFile(folders, kKeyringModuleFile)).secretStore(pump),
            {}};
    } catch (const std::runtime_error& e) {
        return {nullptr, QString::fromUtf8(e.what())};
    }
}

} // namespace

QStringList moduleFolders(const QString& programFolder)
{
    const QDir folder(programFolder);
    return {folder.path(),
            QDir::cleanPath(folder.filePath(QStringLiteral(QUENLAR_MODULES_FROM_PROGRAMS)))};
}

HttpRequestFactory moduleRequests(QStringList folders, CurlOptions options)
{
    auto loaded = std::make_shared<HttpRequestFactory>();
    return [folders = std::move(folders), options = std::move(options), loaded] {
        if (!*loaded)
            *loaded = loadCurl(folders, options);
        return (*loaded)();
    };
}

std::shared_ptr<SecretStore> moduleKeyring(QStringList folders, std::shared_ptr<EventPump> pump,
                                           OnDemandSecretStore::Unavailable unavailable)
{
    return std::make_shared<OnDemandSecretStore>(
        [folders = std::move(folders), pump = std::move(pump)] {
            return loadKeyring(folders, pump);
        },
        unavailable);
}

} // namespace quenlar
