// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/quenlar_draw/Modules.h"

#include "platform/curl/CurlModule.h"
#include "platform/keyring/KeychainSecretStore.h"
#include "platform/keyring/KeyringModule.h"
#include "platform/OnDemandSecretStore.h"
#include "platform/SessionBus.h"
#include "random_source/Error.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace quenlar::draw {

namespace {

// The entry of a module from the first folder that holds its file. The library is never
// unloaded: what it made may outlive every object of the tool (a transfer left to finish).
template <typename Entry>
Entry loadEntry(const QStringList& folders, const char* file, const char* entryName, QString& path)
{
    const auto found = std::find_if(folders.begin(), folders.end(), [&](const QString& folder) {
        return QFileInfo::exists(QDir(folder).filePath(QLatin1String(file)));
    });
    if (found == folders.end())
        throw std::runtime_error(QStringLiteral("the module %1 is in none of the folders %2")
                                     .arg(QLatin1String(file), folders.join(QStringLiteral(", ")))
                                     .toStdString());
    path = QDir(*found).filePath(QLatin1String(file));
    QLibrary library(path);
    if (!library.load())
        throw std::runtime_error(QStringLiteral("the module %1 cannot be loaded: %2")
                                     .arg(path, library.errorString())
                                     .toStdString());
    const auto entry = reinterpret_cast<Entry>(library.resolve(entryName));
    if (!entry)
        throw std::runtime_error(QStringLiteral("the module %1 has no entry %2: %3")
                                     .arg(path, QLatin1String(entryName), library.errorString())
                                     .toStdString());
    return entry;
}

// The module answers with its own tag; one of another build has not touched what it was given.
void requireTag(const char* answered, const char* tag, const QString& path)
{
    if (std::strcmp(answered, tag) != 0)
        throw std::runtime_error(QStringLiteral("the module %1 belongs to another build (%2), "
                                                "not to this program (%3)")
                                     .arg(path, QString::fromUtf8(answered), QString::fromUtf8(tag))
                                     .toStdString());
}

HttpRequestFactory loadCurl(const QStringList& folders, const CurlOptions& options)
{
    QString path;
    try {
        const auto entry =
            loadEntry<CurlModuleEntry>(folders, kCurlModuleFile, kCurlModuleEntry, path);
        HttpRequestFactory factory;
        requireTag(entry(kCurlModuleTag, &options, &factory), kCurlModuleTag, path);
        return factory;
    } catch (const std::runtime_error& e) {
        throw Error(
            ErrorKind::ObjectNotSet,
            QStringLiteral("no HTTP request object was made: %1").arg(QString::fromUtf8(e.what())));
    }
}

OnDemandSecretStore::Made loadKeyring(const QStringList& folders)
{
    // Loading Qt D-Bus to learn that there is no bus costs more than the question.
    if (sessionBusUnreachable())
        return {nullptr, KeychainSecretStore::noSessionBus()};
    QString path;
    try {
        const auto entry =
            loadEntry<KeyringModuleEntry>(folders, kKeyringModuleFile, kKeyringModuleEntry, path);
        std::unique_ptr<SecretStore> store;
        requireTag(entry(kKeyringModuleTag, &store), kKeyringModuleTag, path);
        return {std::move(store), {}};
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

RequestMaker moduleRequests(QStringList folders)
{
    return [folders = std::move(folders)](std::function<bool()> whileWaiting) {
        CurlOptions options;
        options.whileWaiting = std::move(whileWaiting);
        // Shared by every copy of the factory: one module, one set of libcurl's caches.
        auto loaded = std::make_shared<HttpRequestFactory>();
        return HttpRequestFactory([folders, options = std::move(options), loaded] {
            if (!*loaded)
                *loaded = loadCurl(folders, options);
            return (*loaded)();
        });
    };
}

std::shared_ptr<SecretStore> moduleKeyring(QStringList folders)
{
    return std::make_shared<OnDemandSecretStore>(
        [folders = std::move(folders)] { return loadKeyring(folders); });
}

} // namespace quenlar::draw
