// SPDX-License-Identifier: GPL-3.0-or-later
#include "random_source/PaceFile.h"

#include "random_source/MemoryPaceStore.h"
#include "random_source/StateFolder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <limits>
#include <thread>
#include <utility>

namespace quenlar {

namespace {

using namespace std::chrono_literals;

const QString kServices = QStringLiteral("services");
const QString kHeldUntil = QStringLiteral("heldUntil");
const QString kLastRequest = QStringLiteral("lastRequest");
const QString kLeft = QStringLiteral("left");
const QString kAmount = QStringLiteral("amount");
const QString kUnit = QStringLiteral("unit");
const QString kAt = QStringLiteral("at");

// What a service allows is worth keeping for a day after it said so.
constexpr qint64 kAllowanceKeptMs = 24 * 60 * 60 * 1000;

// A writer holds the lock for a few milliseconds; the lock of one that died goes with it.
constexpr auto kLockWait = 5000ms;

// A record bears on a request while its pause lasts and while its last request may still be
// within the service's interval (Pacing waits until lastRequest + interval). Intervals come from
// the catalogue as a 32-bit count of milliseconds, about 24.8 days at most: a record whose pause
// is over and whose last request lies further back than that holds nothing, whatever the
// catalogue of the program that reads it.
constexpr qint64 kLongestIntervalMs = std::numeric_limits<std::int32_t>::max();

// A file descriptor, closed when it goes.
class Descriptor final {
public:
    Descriptor() = default;
    explicit Descriptor(int fd)
        : m_fd(fd)
    {
    }
    Descriptor(Descriptor&& other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
    {
    }
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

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
    PaceRecord record{moment(object, kHeldUntil), moment(object, kLastRequest), {}};
    for (const QJsonValue& told : object.value(kLeft).toArray()) {
        const QJsonObject allowance = told.toObject();
        const std::optional<qint64> at = moment(allowance, kAt);
        const QJsonValue amount = allowance.value(kAmount);
        const QString unit = allowance.value(kUnit).toString();
        if (at && amount.isDouble() && !unit.isEmpty())
            record.left.push_back({amount.toDouble(), unit, *at});
    }
    return record;
}

QJsonObject entryOf(const PaceRecord& record)
{
    QJsonObject entry;
    if (record.heldUntil)
        entry.insert(kHeldUntil, *record.heldUntil);
    if (record.lastRequest)
        entry.insert(kLastRequest, *record.lastRequest);
    if (!record.left.empty()) {
        QJsonArray left;
        for (const Allowance& allowance : record.left)
            left.append(QJsonObject{
                {kAmount, allowance.amount}, {kUnit, allowance.unit}, {kAt, allowance.at}});
        entry.insert(kLeft, left);
    }
    return entry;
}

bool bearsOnRequests(const PaceRecord& record, qint64 now)
{
    const qint64 last =
        std::max(record.heldUntil.value_or(-1),
                 record.lastRequest ? *record.lastRequest + kLongestIntervalMs : qint64(-1));
    const bool toldLately =
        std::any_of(record.left.begin(), record.left.end(), [now](const Allowance& allowance) {
            return allowance.at + kAllowanceKeptMs >= now;
        });
    return last >= now || toldLately;
}

// Why a file or folder of the state may not be used, as the end of a sentence; empty when it
// belongs to the user and no one else may write it.
QString ownershipFault(const struct stat& status)
{
    static const uid_t user = ::geteuid();
    if (status.st_uid != user)
        return QStringLiteral("belongs to another user");
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return QStringLiteral("may be written by others");
    return {};
}

QString fileFault(const struct stat& status)
{
    if (S_ISLNK(status.st_mode))
        return QStringLiteral("is a symbolic link");
    if (!S_ISREG(status.st_mode))
        return QStringLiteral("is no regular file");
    return ownershipFault(status);
}

// The folder and any missing parent, for the user alone, as the XDG base directories ask.
bool makeFolder(const QByteArray& path)
{
    if (::mkdir(path.constData(), 0700) == 0 || errno == EEXIST)
        return true;
    const qsizetype slash = path.lastIndexOf('/');
    if (errno != ENOENT || slash <= 0 || !makeFolder(path.left(slash)))
        return false;
    return ::mkdir(path.constData(), 0700) == 0 || errno == EEXIST;
}

// The state folder, opened; or why it may not be used, as the end of a sentence.
struct Folder {
    Descriptor fd;
    QString fault;
    struct stat status {}; // of the folder opened
};

Folder openFolder(const QString& path, bool make)
{
    const QByteArray name = QFile::encodeName(path);
    const auto tryOpen = [&] {
        return Descriptor(
            ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    };
    Descriptor fd = tryOpen();
    if (!fd && errno == ENOENT && make) {
        if (!makeFolder(name)) {
            const int error = errno;
            return {{}, QStringLiteral("cannot be made: %1").arg(qt_error_string(error))};
        }
        fd = tryOpen();
    }
    struct stat status {};
    if (!fd) {
        const int error = errno;
        if (::lstat(name.constData(), &status) == 0) {
            if (S_ISLNK(status.st_mode))
                return {{}, QStringLiteral("is a symbolic link")};
            if (!S_ISDIR(status.st_mode))
                return {{}, QStringLiteral("is no folder")};
        }
        return {{}, QStringLiteral("cannot be opened: %1").arg(qt_error_string(error))};
    }
    if (::fstat(fd.get(), &status) != 0) {
        const int error = errno;
        return {{}, QStringLiteral("cannot be opened: %1").arg(qt_error_string(error))};
    }
    if (QString fault = ownershipFault(status); !fault.isEmpty())
        return {{}, std::move(fault)};
    return {std::move(fd), {}, status};
}

// The whole file; nothing when it cannot be read or holds more than PaceFile::kLargestFile
// bytes.
std::optional<QByteArray> readWhole(int fd, qint64 expectedSize)
{
    constexpr qint64 largest = PaceFile::kLargestFile;
    // One byte beyond what is expected, so that the end shows in the first reads.
    QByteArray bytes(qsizetype(std::clamp<qint64>(expectedSize, 0, largest) + 1),
                     Qt::Uninitialized);
    qsizetype have = 0;
    for (;;) {
        if (have == bytes.size()) {
            if (have > largest)
                return std::nullopt;
            bytes.resize(qsizetype(std::min<qint64>(qint64(have) * 2, largest + 1)));
        }
        const ssize_t got = ::read(fd, bytes.data() + have, std::size_t(bytes.size() - have));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        have += qsizetype(got);
    }
    bytes.truncate(have);
    return bytes;
}

bool writeWhole(int fd, const QByteArray& text)
{
    qsizetype done = 0;
    while (done < text.size()) {
        const ssize_t put = ::write(fd, text.constData() + done, std::size_t(text.size() - done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        done += qsizetype(put);
    }
    return true;
}

// The lock file beside the state file, held until the descriptor goes; none when it cannot be
// had in time. The lock ends with the process that holds it, so none is ever left behind.
Descriptor lockIn(int folder, const QByteArray& name)
{
    Descriptor lock(
        ::openat(folder, name.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    struct stat status {};
    if (!lock || ::fstat(lock.get(), &status) != 0 || !fileFault(status).isEmpty())
        return {};
    const auto deadline = std::chrono::steady_clock::now() + kLockWait;
    while (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) ||
            std::chrono::steady_clock::now() >= deadline)
            return {};
        std::this_thread::sleep_for(1ms);
    }
    return lock;
}

// A new file of the text takes the name at once, so that a reader sees the old file or the
// new one, never half of one. Not synced: a file lost to a crash only forgets the pace.
// Returns the new file, open.
Descriptor replaceWhole(int folder, const QByteArray& name, const QByteArray& text)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QByteArray temporary =
            name + '.' + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        Descriptor file(::openat(folder, temporary.constData(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!file && errno == EEXIST)
            continue;
        if (!file)
            return {};
        if (!writeWhole(file.get(), text) ||
            ::renameat(folder, temporary.constData(), folder, name.constData()) != 0) {
            ::unlinkat(folder, temporary.constData(), 0);
            return {};
        }
        return file;
    }
    return {};
}

// Why the file at path may not be used, as a sentence; empty when it may. Makes its folder.
QString faultOf(const QString& path)
{
    const QFileInfo info(path);
    const Folder folder = openFolder(info.path(), true);
    if (!folder.fd)
        return QStringLiteral("the state folder %1 %2").arg(info.path(), folder.fault);
    const struct {
        QString what;
        QString path;
    } files[] = {
        {QStringLiteral("the state file"), path},
        {QStringLiteral("the lock file"), path + QStringLiteral(".lock")},
    };
    for (const auto& file : files) {
        struct stat status {};
        const QByteArray name = QFile::encodeName(QFileInfo(file.path).fileName());
        QString fault;
        if (::fstatat(folder.fd.get(), name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0)
            fault = fileFault(status);
        else if (const int error = errno; error != ENOENT)
            fault = QStringLiteral("cannot be opened: %1").arg(qt_error_string(error));
        if (!fault.isEmpty())
            return QStringLiteral("%1 %2 %3").arg(file.what, file.path, fault);
    }
    return {};
}

} // namespace

// The file as it was read or written. Its descriptor is held so that no other file can get
// its inode number meanwhile: while the name leads to this inode with the same size and
// times, the file is the one read. Every writer replaces the file whole.
struct PaceFile::Seen {
    Descriptor file;
    struct stat status;
    QJsonObject document;

    bool isAt(const struct stat& now) const
    {
        const auto same = [](const timespec& a, const timespec& b) {
            return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
        };
        return now.st_dev == status.st_dev && now.st_ino == status.st_ino &&
               now.st_size == status.st_size && same(now.st_mtim, status.st_mtim) &&
               same(now.st_ctim, status.st_ctim);
    }
};

// The state folder as last opened, kept while its path leads to it: a wait that looks ten
// times a second does not open and check it each time.
struct PaceFile::HeldFolder {
    Descriptor fd;
    dev_t device;
    ino_t inode;
};

PaceFile::PaceFile(QString path)
    : m_path(std::move(path))
    , m_folder(QFileInfo(m_path).path())
    , m_folderName(QFile::encodeName(m_folder))
    , m_name(QFile::encodeName(QFileInfo(m_path).fileName()))
{
}

int PaceFile::folder(bool make) const
{
    struct stat now {};
    // The look at the path also sees the folder's owner and rights change.
    if (m_held && ::lstat(m_folderName.constData(), &now) == 0 && now.st_dev == m_held->device &&
        now.st_ino == m_held->inode && ownershipFault(now).isEmpty())
        return m_held->fd.get();
    m_held.reset();
    Folder opened = openFolder(m_folder, make);
    if (!opened.fd)
        return -1;
    m_held = std::make_unique<HeldFolder>(
        HeldFolder{std::move(opened.fd), opened.status.st_dev, opened.status.st_ino});
    return m_held->fd.get();
}

PaceFile::~PaceFile() = default;

PaceFile::Opening PaceFile::open(const QString& path)
{
    const QString fault = faultOf(path);
    if (fault.isEmpty())
        return {std::make_shared<PaceFile>(path), {}};
    return {std::make_shared<MemoryPaceStore>(),
            fault + QStringLiteral(": the pace of the services is kept for this run only")};
}

QString PaceFile::defaultPath()
{
    return QDir(stateFolder()).filePath(QStringLiteral("pace.json"));
}

std::optional<QJsonObject> PaceFile::document(int folder) const
{
    struct stat status {};
    if (::fstatat(folder, m_name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        m_seen.reset();
        return QJsonObject();
    }
    if (!fileFault(status).isEmpty()) {
        m_seen.reset();
        return std::nullopt;
    }
    if (m_seen && m_seen->isAt(status))
        return m_seen->document;
    m_seen.reset();

    Descriptor file(::openat(folder, m_name.constData(),
                             O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file)
        return errno == ELOOP ? std::nullopt : std::optional(QJsonObject());
    if (::fstat(file.get(), &status) != 0)
        return QJsonObject();
    if (!fileFault(status).isEmpty())
        return std::nullopt;
    QJsonObject document;
    if (status.st_size <= kLargestFile) {
        const std::optional<QByteArray> text = readWhole(file.get(), status.st_size);
        if (!text)
            return QJsonObject();
        document = QJsonDocument::fromJson(*text).object();
    }
    m_seen = std::make_unique<Seen>(Seen{std::move(file), status, document});
    return document;
}

PaceRecord PaceFile::read(const QString& address) const
{
    const std::lock_guard guard(m_mutex);
    const int folder = this->folder(false);
    if (folder < 0) {
        m_seen.reset();
        return {};
    }
    const std::optional<QJsonObject> document = this->document(folder);
    if (!document)
        return {};
    return recordOf(document->value(kServices).toObject().value(address));
}

void PaceFile::update(const QString& address, const std::function<bool(PaceRecord& record)>& change)
{
    const std::lock_guard guard(m_mutex);
    const int folder = this->folder(true);
    // Not even the lock file is made beside a file that may not be used.
    const std::optional<QJsonObject> unlocked =
        folder >= 0 ? document(folder) : std::optional<QJsonObject>();
    const Descriptor lock =
        unlocked ? lockIn(folder, m_name + QByteArrayLiteral(".lock")) : Descriptor();
    const std::optional<QJsonObject> kept = lock ? document(folder) : unlocked;
    QJsonObject services = kept.value_or(QJsonObject()).value(kServices).toObject();
    PaceRecord record = recordOf(services.value(address));
    // Unlocked, a write could drop another writer's record; a file that may not be used is not
    // replaced either.
    if (!change(record) || !lock || !kept)
        return;

    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (auto it = services.begin(); it != services.end();) {
        if (it.key() != address && !bearsOnRequests(recordOf(it.value()), now))
            it = services.erase(it);
        else
            ++it;
    }
    services.insert(address, entryOf(record));
    // The services alone: whatever else the file held would only make it larger.
    const QJsonObject written{{kServices, services}};

    Descriptor file =
        replaceWhole(folder, m_name, QJsonDocument(written).toJson(QJsonDocument::Indented));
    struct stat status {};
    if (!file || ::fstat(file.get(), &status) != 0) {
        m_seen.reset();
        return;
    }
    m_seen = std::make_unique<Seen>(Seen{std::move(file), status, written});
}

} // namespace quenlar
