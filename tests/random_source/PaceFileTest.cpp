// SPDX-License-Identifier: GPL-3.0-or-later
// The file that keeps the pace of the services between runs: where it lives, a missing,
// damaged or oversized file rebuilt, old records dropped, writers at once losing nothing,
// every change seen by a reader, and a file or folder that others could plant or change
// refused with the reason.
#include "random_source/PaceFile.h"

#include "random_source/StateFolder.h"
#include "tests/support/QStringPrinter.h"
#include "tests/support/ScopedVariable.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

using namespace quenlar;
using namespace quenlar::test;

namespace {

// Every refusal warning from open ends with this text.
const QString kRunOnly = QStringLiteral(": the pace of the services is kept for this run only");

bool setMode(const QString& path, mode_t mode)
{
    // True only when chmod succeeded.
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// Every entry under a folder as it lies on disk: kind and mode, owner, inode, and the content
// of a file or the target of a link.
QMap<QString, QString> snapshot(const QString& folder)
{
    QMap<QString, QString> entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat status {};
        // An entry gone between the listing and the stat is left out.
        if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
            continue;
        QString entry = QStringLiteral("mode %1, owner %2, inode %3")
                            .arg(status.st_mode, 0, 8)
                            .arg(status.st_uid)
                            .arg(status.st_ino);
        if (S_ISLNK(status.st_mode)) {
            entry += QStringLiteral(" -> ") + QFileInfo(path).symLinkTarget();
        } else if (S_ISREG(status.st_mode)) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                entry += QStringLiteral(": ") + QString::fromUtf8(file.readAll());
        }
        entries.insert(QDir(folder).relativeFilePath(path), entry);
    }
    return entries;
}

TEST(StateFolder, xdgStateHomeWhenAbsolute_elseTheHomesLocalState)
{
    struct Case {
        const char* name;
        std::optional<QString> stateHome;
        QString expected;
    };
    // An absolute XDG_STATE_HOME is used with quenlar appended and a trailing slash dropped;
    // unset, empty or relative values fall back to HOME's .local/state.
    const Case cases[] = {
        {"set", "/var/tmp/state", "/var/tmp/state/quenlar"},
        {"setWithASlashAtTheEnd", "/var/tmp/state/", "/var/tmp/state/quenlar"},
        {"unset", std::nullopt, "/home/someone/.local/state/quenlar"},
        {"empty", "", "/home/someone/.local/state/quenlar"},
        {"relative", "state", "/home/someone/.local/state/quenlar"},
    };
    // HOME is fixed so the expected fallback does not depend on who runs the test.
    const ScopedVariable home("HOME", QStringLiteral("/home/someone"));
    for (const Case& c : cases) {
        // Each pass builds its own ScopedVariable for XDG_STATE_HOME, living for that pass alone;
        // nullopt stands for the variable being unset.
        std::optional<ScopedVariable> stateHome;
        if (c.stateHome)
            stateHome.emplace("XDG_STATE_HOME", *c.stateHome);
        else
            stateHome.emplace("XDG_STATE_HOME", std::nullopt);
        EXPECT_EQ(stateFolder(), c.expected) << "case: " << c.name;
        EXPECT_EQ(PaceFile::defaultPath(), c.expected + "/pace.json") << "case: " << c.name;
    }
}

// Fixture with a temporary folder laid out as a state home: state is the root, state/quenlar the
// folder, and pace.json the file inside it.
class PaceFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString top() const { return m_dir.path(); }
    QString root() const { return m_dir.filePath(QStringLiteral("state")); }
    QString folder() const { return m_dir.filePath(QStringLiteral("state/quenlar")); }
    QString path() const { return m_dir.filePath(QStringLiteral("state/quenlar/pace.json")); }
    // Gives the file's services object, or an empty object when the file cannot be opened or is no
    // JSON object.
    QJsonObject services() const
    {
        QFile file(path());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object().value("services").toObject();
    }
    // The folder and the file for the user alone, whatever the umask.
    bool write(const QByteArray& text) const
    {
        QDir().mkpath(folder());
        QFile file(path());
        // Each step stops the rest on failure; the modes are set explicitly so the file starts in
        // the shape open accepts whatever the umask is.
        return setMode(folder(), 0700) && file.open(QIODevice::WriteOnly) &&
               file.write(text) == text.size() && setMode(path(), 0600);
    }
    bool write(const QJsonObject& services) const
    {
        return write(QJsonDocument(QJsonObject{{"services", services}}).toJson());
    }

    // One time for the whole test, so every record is built relative to the same moment.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();

private:
    QTemporaryDir m_dir;
};

TEST_F(PaceFileTest, missingOrDamaged_readsAsEmpty_andTheNextChangeWritesItAfresh)
{
    const QString address = QStringLiteral("https://example.org/api/%env:KEY%");
    struct Case {
        const char* name;
        std::optional<QByteArray> text; // nothing: no file, nor its folder
    };
    // noFolder relies on coming first: later passes remove only the file, not the folder. Each
    // other row breaks the file in its own way, down to times that are not whole non-negative
    // numbers.
    const Case cases[] = {
        {"noFolder", std::nullopt},
        {"empty", ""},
        {"notJson", "{\"services\": {\"https://example.org"},
        {"anArray", "[1, 2, 3]"},
        {"servicesNoObject", "{\"services\": 7}"},
        {"entryNoObject", "{\"services\": {\"https://example.org/api/%env:KEY%\": \"soon\"}}"},
        {"timesNoNumbers", "{\"services\": {\"https://example.org/api/%env:KEY%\": "
                           "{\"heldUntil\": \"soon\", \"lastRequest\": null}}}"},
        {"timesNegativeOrFractions", "{\"services\": {\"https://example.org/api/%env:KEY%\": "
                                     "{\"heldUntil\": -5, \"lastRequest\": 1.5}}}"},
    };
    for (const Case& c : cases) {
        QFile::remove(path());
        if (c.text) {
            ASSERT_TRUE(write(*c.text)) << "case: " << c.name;
        }
        PaceFile file(path());
        // Every damaged form reads as the empty record, and the update's callback is handed that
        // empty record as well.
        EXPECT_EQ(file.read(address), PaceRecord{}) << "case: " << c.name;

        // The first field is heldUntil and the second lastRequest, as the JSON checked below
        // shows.
        const PaceRecord record{now + 3000, now};
        file.update(address, [&](PaceRecord& kept) {
            EXPECT_EQ(kept, PaceRecord{}) << "case: " << c.name;
            kept = record;
            return true;
        });
        EXPECT_EQ(file.read(address), record) << "case: " << c.name;
        const QJsonObject entry = services().value(address).toObject();
        // The times are written as whole numbers under the service's address, which is used as the
        // key as it stands.
        EXPECT_EQ(entry.value("heldUntil").toInteger(), now + 3000) << "case: " << c.name;
        EXPECT_EQ(entry.value("lastRequest").toInteger(), now) << "case: " << c.name;
    }
}

TEST_F(PaceFileTest, aChange_keepsOtherRecordsThatStillBear_dropsOnesFarPast_orLeavesAll)
{
    constexpr qint64 hour = 3'600'000;
    constexpr qint64 day = 24 * hour;
    // A catalogue's interval is a 32-bit count of milliseconds: a last request further back
    // holds no service any more.
    constexpr qint64 longestInterval = std::numeric_limits<std::int32_t>::max();
    // Kept: a hold still in the future, or a last request within the longest interval, even when
    // the hold has passed. Dropped: a last request beyond it, a hold ended a month ago, and an
    // entry that is damaged.
    const QJsonObject before{
        {"held", QJsonObject{{"heldUntil", now + day}}},
        {"requestedADayAgo", QJsonObject{{"lastRequest", now - day}}},
        {"pauseOverRequestedAnHourAgo",
         QJsonObject{{"heldUntil", now - day}, {"lastRequest", now - hour}}},
        {"requestedWithinTheLongestInterval",
         QJsonObject{{"lastRequest", now - longestInterval + hour}}},
        {"requestedBeyondTheLongestInterval",
         QJsonObject{{"lastRequest", now - longestInterval - hour}}},
        {"heldAMonthAgo", QJsonObject{{"heldUntil", now - 30 * day}}},
        {"requestedAMonthAgo", QJsonObject{{"lastRequest", now - 30 * day}}},
        {"damaged", QJsonObject{{"heldUntil", "never"}}},
    };
    ASSERT_TRUE(write(before));
    PaceFile file(path());

    // A change that changes nothing writes nothing.
    file.update("new", [](PaceRecord&) { return false; });
    // The callback returned false, so the file is left exactly as written, the records that would
    // be dropped included.
    EXPECT_EQ(services(), before);

    file.update("new", [&](PaceRecord& record) {
        record.lastRequest = now;
        return true;
    });
    const QStringList kept{"held", "pauseOverRequestedAnHourAgo", "requestedADayAgo",
                           "requestedWithinTheLongestInterval"};
    // QJsonObject gives its keys sorted, hence the sort before comparing.
    QStringList keys = kept;
    keys << "new";
    keys.sort();
    EXPECT_EQ(services().keys(), keys);
    for (const QString& key : kept)
        EXPECT_EQ(services().value(key), before.value(key)) << key.toStdString();
}

// Each writer its own object, as separate programs have; one shared record is counted up by
// all of them, so that a change lost between two writers shows.
TEST_F(PaceFileTest, writersAtOnce_loseNoChange)
{
    constexpr int writers = 4;
    constexpr int changes = 8;
    const QString shared = QStringLiteral("shared");
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w)
        threads.emplace_back([&, w] {
            PaceFile file(path());
            for (int k = 1; k <= changes; ++k) {
                file.update(QStringLiteral("writer %1").arg(w), [&](PaceRecord& record) {
                    record.lastRequest = now + k;
                    return true;
                });
                file.update(shared, [&](PaceRecord& record) {
                    // A read-modify-write that starts from now; 4 writers with 8 changes each end
                    // at now + 32 only if no write overwrote another.
                    record.lastRequest = record.lastRequest.value_or(now) + 1;
                    return true;
                });
            }
        });
    for (std::thread& t : threads)
        t.join();

    const PaceFile file(path());
    for (int w = 0; w < writers; ++w)
        EXPECT_EQ(file.read(QStringLiteral("writer %1").arg(w)).lastRequest, now + changes)
            << "writer " << w;
    EXPECT_EQ(file.read(shared).lastRequest, now + writers * changes);
}

TEST_F(PaceFileTest, open_makesTheFolderForTheUserAlone_andUsesAFileOnlyOthersMayRead)
{
    const QString address = QStringLiteral("https://example.org/api");
    struct Case {
        const char* name;
        std::optional<mode_t> folderMode; // nothing: no folder, nor the one above it
        mode_t fileMode;
        mode_t folderModeAfter;
    };
    // noFolder starts with no root folder at all, so its file mode is never used; a folder and
    // file others may read but not write are accepted and the folder keeps its mode.
    const Case cases[] = {
        {"noFolder", std::nullopt, 0, 0700},
        {"forTheUserAlone", 0700, 0600, 0700},
        {"othersMayRead", 0755, 0644, 0755},
    };
    for (const Case& c : cases) {
        // Each case starts with no folder, so noFolder really has none.
        ASSERT_TRUE(QDir(root()).removeRecursively()) << "case: " << c.name;
        if (c.folderMode) {
            ASSERT_TRUE(write(QJsonObject()) && setMode(folder(), *c.folderMode) &&
                        setMode(path(), c.fileMode))
                << "case: " << c.name;
        }
        const PaceFile::Opening opening = PaceFile::open(path());
        EXPECT_TRUE(opening.warning.isEmpty())
            << "case: " << c.name << ": " << opening.warning.toStdString();
        struct stat status {};
        ASSERT_EQ(::stat(QFile::encodeName(folder()).constData(), &status), 0)
            << "case: " << c.name;
        EXPECT_EQ(status.st_mode & 07777, c.folderModeAfter) << "case: " << c.name;

        const PaceRecord record{now + 3000, now};
        // A store is given even when there is no warning, and writes go to the file.
        ASSERT_TRUE(opening.store) << "case: " << c.name;
        opening.store->update(address, [&](PaceRecord& kept) {
            kept = record;
            return true;
        });
        EXPECT_EQ(PaceFile(path()).read(address), record) << "case: " << c.name;
        // Written afresh for the user alone.
        ASSERT_EQ(::lstat(QFile::encodeName(path()).constData(), &status), 0) << "case: " << c.name;
        EXPECT_EQ(status.st_mode & 07777, 0600u) << "case: " << c.name;
    }
}

// Each case starts from a folder and a file of the user alone, the file holding a pause, and
// then lets another user in or plants a link. open refuses the file with the reason, and the run
// keeps its pace in memory; the file used all the same is neither read nor written, and
// nothing on disk changes.
TEST_F(PaceFileTest, aFolderOrFileOthersMayWrite_orALink_isRefusedWithTheReason_andLeftAsItIs)
{
    const QString address = QStringLiteral("https://example.org/api");
    const PaceRecord held{now + 3'600'000, {}};
    const QString lock = path() + QStringLiteral(".lock");
    const QString elsewhere = root() + QStringLiteral("/elsewhere");
    // Only root may chown to another user, so these cases run only under an effective user id of
    // 0.
    const auto giveAway = [](const QString& path) {
        return ::chown(QFile::encodeName(path).constData(), 4242, 4242) == 0;
    };
    const auto makeFile = [](const QString& path, mode_t mode) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write("{}") == 2 && setMode(path, mode);
    };
    struct Case {
        const char* name;
        std::function<bool()> make;
        QString warning;
        bool rootOnly; // another user's files: made by root alone
        bool fileRead; // the file itself may be read: only its lock fails
    };
    const QString folderIs = QStringLiteral("the state folder ") + folder();
    const QString fileIs = QStringLiteral("the state file ") + path();
    const QString lockIs = QStringLiteral("the lock file ") + lock;
    // Each row breaks one thing: folder or file open to writes by others, owned by another user, a
    // link or of the wrong kind; a file where the root folder should be; or a lock file that is a
    // link or writable by all.
    const Case cases[] = {
        {"folderTheGroupMayWrite", [&] { return setMode(folder(), 0770); },
         folderIs + " may be written by others", false, false},
        {"folderAllMayWrite_sticky", [&] { return setMode(folder(), 01777); },
         folderIs + " may be written by others", false, false},
        {"folderOfAnotherUser", [&] { return giveAway(folder()); },
         folderIs + " belongs to another user", true, false},
        {"folderALink",
         [&] { return QDir().rename(folder(), elsewhere) && QFile::link(elsewhere, folder()); },
         folderIs + " is a symbolic link", false, false},
        {"folderAFile",
         [&] { return QDir(folder()).removeRecursively() && makeFile(folder(), 0600); },
         folderIs + " is no folder", false, false},
        {"aFileAboveTheFolder",
         [&] { return QDir(root()).removeRecursively() && makeFile(root(), 0600); },
         folderIs + " cannot be opened: Not a directory", false, false},
        {"fileTheGroupMayWrite", [&] { return setMode(path(), 0620); },
         fileIs + " may be written by others", false, false},
        {"fileAllMayWrite", [&] { return setMode(path(), 0606); },
         fileIs + " may be written by others", false, false},
        {"fileOfAnotherUser", [&] { return giveAway(path()); }, fileIs + " belongs to another user",
         true, false},
        {"fileALink",
         [&] {
             const QString target = root() + QStringLiteral("/target.json");
             return QFile::rename(path(), target) && QFile::link(target, path());
         },
         fileIs + " is a symbolic link", false, false},
        {"fileALinkToNothing",
         [&] { return QFile::remove(path()) && QFile::link(elsewhere, path()); },
         fileIs + " is a symbolic link", false, false},
        {"fileAFolder", [&] { return QFile::remove(path()) && QDir().mkdir(path()); },
         fileIs + " is no regular file", false, false},
        {"lockALink", [&] { return QFile::link(elsewhere, lock); }, lockIs + " is a symbolic link",
         false, true},
        {"lockAllMayWrite", [&] { return makeFile(lock, 0666); },
         lockIs + " may be written by others", false, true},
    };
    for (const Case& c : cases) {
        // Cases that need another user's files are skipped when not running as root.
        if (c.rootOnly && ::geteuid() != 0)
            continue;
        // aFileAboveTheFolder leaves a file where the root folder belongs; it is removed first so
        // removeRecursively can start from nothing.
        QFile::remove(root()); // a case may leave a file there
        ASSERT_TRUE(QDir(root()).removeRecursively()) << "case: " << c.name;
        ASSERT_TRUE(write(QJsonObject{{address, QJsonObject{{"heldUntil", *held.heldUntil}}}}))
            << "case: " << c.name;
        ASSERT_TRUE(c.make()) << "case: " << c.name;
        // Taken after the case is set up and before anything is opened, so the comparison at the
        // end covers both stores.
        const QMap<QString, QString> before = snapshot(top());

        const PaceFile::Opening opening = PaceFile::open(path());
        EXPECT_EQ(opening.warning.toStdString(), (c.warning + kRunOnly).toStdString())
            << "case: " << c.name;
        const PaceRecord record{now + 3000, now};
        ASSERT_TRUE(opening.store) << "case: " << c.name;
        // The refused store keeps its records in memory and starts empty, even though the file
        // holds a pause.
        EXPECT_EQ(opening.store->read(address), PaceRecord{}) << "case: " << c.name;
        opening.store->update(address, [&](PaceRecord& kept) {
            kept = record;
            return true;
        });
        EXPECT_EQ(opening.store->read(address), record) << "case: " << c.name;

        // A PaceFile made straight on the path, bypassing open, still refuses to read or write.
        // Only when the lock alone fails may it read the pause from the file, and even then the
        // snapshot shows nothing was written.
        PaceFile file(path());
        EXPECT_EQ(file.read(address), c.fileRead ? held : PaceRecord{}) << "case: " << c.name;
        file.update(address, [&](PaceRecord& kept) {
            EXPECT_EQ(kept, c.fileRead ? held : PaceRecord{}) << "case: " << c.name;
            kept = record;
            return true;
        });
        EXPECT_EQ(snapshot(top()), before) << "case: " << c.name;
    }
}

// A file beyond the largest is not read, whatever it holds, and the next change writes one
// that holds only what is kept.
TEST_F(PaceFileTest, aFileBeyondTheLargest_countsAsEmpty_andTheNextChangeWritesItSmall)
{
    const QString address = QStringLiteral("https://example.org/held");
    const QString added = QStringLiteral("https://example.org/added");
    const PaceRecord held{now + 3'600'000, {}};
    struct Case {
        const char* name;
        qint64 size;
        bool read;
    };
    const Case cases[] = {
        {"atTheLimit", PaceFile::kLargestFile, true},
        {"aByteBeyond", PaceFile::kLargestFile + 1, false},
        {"eightTimesTheLimit", 8 * PaceFile::kLargestFile, false},
    };
    for (const Case& c : cases) {
        QJsonObject document{
            {"services", QJsonObject{{address, QJsonObject{{"heldUntil", *held.heldUntil}}}}},
            {"padding", ""},
        };
        // The document is first written with an empty padding, then padded by the difference; each
        // ASCII x adds one byte to the compact form, so the text comes to exactly c.size bytes.
        const qint64 padding =
            c.size - QJsonDocument(document).toJson(QJsonDocument::Compact).size();
        document.insert("padding", QString(qsizetype(padding), u'x'));
        const QByteArray text = QJsonDocument(document).toJson(QJsonDocument::Compact);
        ASSERT_EQ(text.size(), c.size) << "case: " << c.name;
        ASSERT_TRUE(write(text)) << "case: " << c.name;

        PaceFile file(path());
        // At the limit the file is read; one byte more and it counts as empty, whatever it holds.
        EXPECT_EQ(file.read(address), c.read ? held : PaceRecord{}) << "case: " << c.name;
        file.update(added, [&](PaceRecord& record) {
            record.lastRequest = now;
            return true;
        });
        // The rewritten file holds the added record, plus the held one only when it was read; the
        // padding is gone, so the file is small.
        EXPECT_EQ(services().keys(), c.read ? QStringList({added, address}) : QStringList({added}))
            << "case: " << c.name;
        EXPECT_LT(QFileInfo(path()).size(), 1000) << "case: " << c.name;
        EXPECT_EQ(PaceFile(path()).read(added).lastRequest, now) << "case: " << c.name;
    }
}

// A reader keeps what it read while the file stays the same; every change shows all the same:
// a file replaced by one of the same length within the same moment, one written in place,
// one gone, one turned into a link, a folder others may write.
TEST_F(PaceFileTest, aReader_seesEveryChangeOfTheFile)
{
    const QString address = QStringLiteral("https://example.org/api");
    // Returns an update that sets lastRequest to the time given and always writes.
    const auto lastRequest = [&](qint64 at) {
        return [at](PaceRecord& record) {
            record.lastRequest = at;
            return true;
        };
    };
    PaceFile writer(path());
    const PaceFile reader(path());
    EXPECT_EQ(reader.read(address), PaceRecord{});
    for (int k = 1; k <= 10; ++k) {
        writer.update(address, lastRequest(now + k));
        // Read twice so a reader that keeps what it read still shows the latest change.
        EXPECT_EQ(reader.read(address).lastRequest, now + k) << "change " << k;
        EXPECT_EQ(reader.read(address).lastRequest, now + k) << "change " << k << ", read again";
    }

    {
        // In a block so the file is closed before the reader looks; it is truncated and rewritten
        // in place rather than replaced.
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.resize(0));
        const QByteArray text =
            QJsonDocument(
                QJsonObject{
                    {"services", QJsonObject{{address, QJsonObject{{"heldUntil", now + 5000}}}}}})
                .toJson();
        ASSERT_EQ(file.write(text), text.size());
    }
    EXPECT_EQ(reader.read(address), (PaceRecord{now + 5000, {}})) << "written in place";

    ASSERT_TRUE(QFile::remove(path()));
    EXPECT_EQ(reader.read(address), PaceRecord{}) << "gone";

    writer.update(address, lastRequest(now));
    ASSERT_EQ(reader.read(address).lastRequest, now);
    const QString target = root() + QStringLiteral("/target.json");
    ASSERT_TRUE(QFile::rename(path(), target) && QFile::link(target, path()));
    // The path now points through a link, so the reader refuses it and gives the empty record.
    EXPECT_EQ(reader.read(address), PaceRecord{}) << "a link";

    ASSERT_TRUE(QFile::remove(path()));
    writer.update(address, lastRequest(now));
    ASSERT_EQ(reader.read(address).lastRequest, now);
    ASSERT_TRUE(setMode(folder(), 0777));
    // A folder others may write makes the reader refuse the file as well.
    EXPECT_EQ(reader.read(address), PaceRecord{}) << "a folder others may write";
}

TEST_F(PaceFileTest, whatAServiceAllows_isKeptForADayAfterItWasTold)
{
    const QString told = QStringLiteral("https://example.org/told");
    const QString stale = QStringLiteral("https://example.org/stale");
    const QString other = QStringLiteral("https://example.org/other");
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    PaceFile file(path());
    // Each allowance holds an amount, its unit and when the service told it; these were told a
    // second ago.
    const std::vector<Allowance> fresh{{96800, QStringLiteral("bits"), now - 1000},
                                       {412, QStringLiteral("requests"), now - 1000}};
    // 25 hours ago, beyond the day an allowance is kept.
    const std::vector<Allowance> old{{5, QStringLiteral("requests"), now - 25 * 3600 * 1000LL}};
    const auto keep = [](std::vector<Allowance> left) {
        return [left](PaceRecord& record) {
            record.left = left;
            return true;
        };
    };
    file.update(told, keep(fresh));
    // Written as given by its own update; the update of another address afterwards drops it.
    file.update(stale, keep(old));
    EXPECT_EQ(PaceFile(path()).read(told).left, fresh);
    // The next write drops what can no longer tell anything.
    file.update(other, [now](PaceRecord& record) {
        record.heldUntil = now + 1000;
        return true;
    });
    EXPECT_EQ(PaceFile(path()).read(told).left, fresh);
    // The stale record held nothing but its allowance, so once that is dropped the whole record is
    // gone and reads as empty.
    EXPECT_EQ(PaceFile(path()).read(stale), PaceRecord{});
}

} // namespace
