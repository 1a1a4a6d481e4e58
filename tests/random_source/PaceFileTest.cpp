// SPDX-License-Identifier: GPL-3.0-or-later
// The file that keeps the pace of the services between runs: where it lives, a missing or
// damaged file rebuilt, old records dropped, and writers at once losing nothing.
#include "random_source/PaceFile.h"

#include "random_source/StateFolder.h"
#include "tests/support/ScopedVariable.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <vector>

using namespace quenlar;
using namespace quenlar::test;

namespace {

TEST(StateFolder, xdgStateHomeWhenAbsolute_elseTheHomesLocalState)
{
    struct Case {
        const char* name;
        std::optional<QString> stateHome;
        QString expected;
    };
    const Case cases[] = {
        {"set", "/var/tmp/state", "/var/tmp/state/quenlar"},
        {"setWithASlashAtTheEnd", "/var/tmp/state/", "/var/tmp/state/quenlar"},
        {"unset", std::nullopt, "/home/someone/.local/state/quenlar"},
        {"empty", "", "/home/someone/.local/state/quenlar"},
        {"relative", "state", "/home/someone/.local/state/quenlar"},
    };
    const ScopedVariable home("HOME", QStringLiteral("/home/someone"));
    for (const Case& c : cases) {
        std::optional<ScopedVariable> stateHome;
        if (c.stateHome)
            stateHome.emplace("XDG_STATE_HOME", *c.stateHome);
        else
            stateHome.emplace("XDG_STATE_HOME", std::nullopt);
        EXPECT_EQ(stateFolder(), c.expected) << "case: " << c.name;
        EXPECT_EQ(PaceFile::defaultPath(), c.expected + "/pace.json") << "case: " << c.name;
    }
}

class PaceFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString path() const { return m_dir.filePath(QStringLiteral("state/quenlar/pace.json")); }
    QJsonObject services() const
    {
        QFile file(path());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object().value("services").toObject();
    }
    bool write(const QByteArray& text) const
    {
        QDir().mkpath(QFileInfo(path()).path());
        QFile file(path());
        return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
    }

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
        EXPECT_EQ(file.read(address), PaceRecord{}) << "case: " << c.name;

        const PaceRecord record{now + 3000, now};
        file.update(address, [&](PaceRecord& kept) {
            EXPECT_EQ(kept, PaceRecord{}) << "case: " << c.name;
            kept = record;
            return true;
        });
        EXPECT_EQ(file.read(address), record) << "case: " << c.name;
        const QJsonObject entry = services().value(address).toObject();
        EXPECT_EQ(entry.value("heldUntil").toInteger(), now + 3000) << "case: " << c.name;
        EXPECT_EQ(entry.value("lastRequest").toInteger(), now) << "case: " << c.name;
    }
}

TEST_F(PaceFileTest, aChange_keepsOtherRecordsThatStillBear_dropsOnesFarPast_orLeavesAll)
{
    constexpr qint64 day = 86'400'000;
    const QJsonObject before{
        {"held", QJsonObject{{"heldUntil", now + day}}},
        {"requestedADayAgo", QJsonObject{{"lastRequest", now - day}}},
        {"heldAMonthAgo", QJsonObject{{"heldUntil", now - 30 * day}}},
        {"requestedAMonthAgo", QJsonObject{{"lastRequest", now - 30 * day}}},
        {"damaged", QJsonObject{{"heldUntil", "never"}}},
    };
    ASSERT_TRUE(write(QJsonDocument(QJsonObject{{"services", before}}).toJson()));
    PaceFile file(path());

    // A change that changes nothing writes nothing.
    file.update("new", [](PaceRecord&) { return false; });
    EXPECT_EQ(services(), before);

    file.update("new", [&](PaceRecord& record) {
        record.lastRequest = now;
        return true;
    });
    EXPECT_EQ(services().keys(), QStringList({"held", "new", "requestedADayAgo"}));
    EXPECT_EQ(services().value("held"), before.value("held"));
    EXPECT_EQ(services().value("requestedADayAgo"), before.value("requestedADayAgo"));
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

} // namespace
