// SPDX-License-Identifier: GPL-3.0-or-later
#include "random_source/PaceFile.h"

#include "random_source/StateFolder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QSaveFile>

#include <algorithm>
#include <limits>

namespace quenlar {

namespace {

const QString kServices = QStringLiteral("services");
const QString kHeldUntil = QStringLiteral("heldUntil");
const QString kLastRequest = QStringLiteral("lastRequest");

// A writer holds the lock for a few milliseconds; one that died leaves a lock that QLockFile
// sees is stale.
constexpr int kLockWaitMs = 5000;

// The longest interval a catalogue can give (a 32-bit count of milliseconds): a record whose
// times lie further back bears on no request any more.
constexpr qint64 kLongestIntervalMs = std::numeric_limits<std::int32_t>::max();

QJsonObject readDocument(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

std::optional<qint64> moment(const QJsonObject& entry, const QString& key)
{
    const QJsonValue value = entry.value(key);
    if (!value.isDouble())
        return std::nullopt;
    const qint64 ms = value.toInteger(-1);
    if (ms < 0)
        return std::nullopt;
    return ms;
}

PaceRecord recordOf(const QJsonValue& entry)
{
    const QJsonObject object = entry.toObject();
    return {moment(object, kHeldUntil), moment(object, kLastRequest)};
}

QJsonObject entryOf(const PaceRecord& record)
{
    QJsonObject entry;
    if (record.heldUntil)
        entry.insert(kHeldUntil, *record.heldUntil);
    if (record.lastRequest)
        entry.insert(kLastRequest, *record.lastRequest);
    return entry;
}

bool bearsOnRequests(const PaceRecord& record, qint64 now)
{
    const qint64 last =
        std::max(record.heldUntil.value_or(-1),
                 record.lastRequest ? *record.lastRequest + kLongestIntervalMs : qint64(-1));
    return last >= now;
}

// The folder and any missing parent, for the user alone, as the XDG base directories ask.
bool makeFolder(const QString& path)
{
    if (QFileInfo(path).isDir())
        return true;
    const QString parent = QFileInfo(path).path();
    if (parent != path && !makeFolder(parent))
        return false;
    return QDir().mkdir(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner) ||
           QFileInfo(path).isDir(); // another process may have made it meanwhile
}

} // namespace

PaceFile::PaceFile(QString path)
    : m_path(std::move(path))
{
}

QString PaceFile::defaultPath()
{
    return QDir(stateFolder()).filePath(QStringLiteral("pace.json"));
}

PaceRecord PaceFile::read(const QString& address) const
{
    return recordOf(readDocument(m_path).value(kServices).toObject().value(address));
}

void PaceFile::update(const QString& address, const std::function<bool(PaceRecord& record)>& change)
{
    const bool folderMade = makeFolder(QFileInfo(m_path).path());
    QLockFile lock(m_path + QStringLiteral(".lock"));
    const bool locked = folderMade && lock.tryLock(kLockWaitMs);

    QJsonObject document = readDocument(m_path);
    QJsonObject services = document.value(kServices).toObject();
    PaceRecord record = recordOf(services.value(address));
    if (!change(record) || !locked)
        return; // unlocked, a write could drop another writer's record

    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (auto it = services.begin(); it != services.end();) {
        if (it.key() != address && !bearsOnRequests(recordOf(it.value()), now))
            it = services.erase(it);
        else
            ++it;
    }
    services.insert(address, entryOf(record));
    document.insert(kServices, services);

    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(QJsonDocument(document).toJson(QJsonDocument::Indented));
    file.commit();
}

} // namespace quenlar
