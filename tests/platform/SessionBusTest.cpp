// SPDX-License-Identifier: GPL-3.0-or-later
// sessionBusUnreachable: plain only when no address or fallback could lead to a bus.
#include "platform/SessionBus.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quenlar {
namespace {

// Each case sets a bus address, a runtime folder and whether a display exists, along with the
// answer sessionBusUnreachable should give for them.
struct BusCase {
    const char* name;
    QByteArray address;  // "%1" is the test's folder
    const char* runtime; // below the test's folder; null: XDG_RUNTIME_DIR unset
    bool display;
    bool unreachable;
};

class SessionBus : public ::testing::TestWithParam<BusCase> {};

TEST_P(SessionBus, isUnreachableOnlyWhenNothingCouldLeadToOne)
{
    const BusCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A socket stands here as any file does: only whether it is there counts.
    for (const char* name : {"bus socket", "run/bus"}) {
        ASSERT_TRUE(QDir(dir.path()).mkpath(QFileInfo(dir.filePath(name)).path()));
        QFile file(dir.filePath(QLatin1String(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // A runtime folder that exists but holds no bus file.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("empty-run")));
    // Puts the temporary folder, in file-name encoding, into the address pattern.
    const QByteArray address = QByteArray(c.address).replace("%1", QFile::encodeName(dir.path()));
    // An empty QString stands for an unset XDG_RUNTIME_DIR.
    const QString runtime = c.runtime ? dir.filePath(QLatin1String(c.runtime)) : QString();

    // On failure the address is printed, since the temporary path is known only at run time.
    EXPECT_EQ(sessionBusUnreachable(address, runtime, c.display), c.unreachable) << address.data();
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, SessionBus,
    ::testing::Values(
        BusCase{"socketNotThere", "unix:path=%1/none", nullptr, false, true},
        BusCase{"socketNotThereWithGuid", "unix:path=%1/none,guid=0123", nullptr, true, true},
        BusCase{"socketThere", "unix:path=%1/bus%20socket", nullptr, false, false},
        BusCase{"abstractSocket", "unix:abstract=/tmp/dbus-x", nullptr, false, false},
        BusCase{"tcp", "tcp:host=127.0.0.1,port=1", nullptr, false, false},
        BusCase{"secondEntryMayLead", "unix:path=%1/none;autolaunch:", nullptr, false, false},
        BusCase{"noEntryLeads", "unix:path=%1/none;unix:path=%1/gone;", nullptr, false, true},
        BusCase{"onlySeparators", ";", nullptr, false, false},
        BusCase{"noAddressBusInRuntimeFolder", "", "run", false, false},
        BusCase{"noAddressEmptyRuntimeFolder", "", "empty-run", false, true},
        BusCase{"noAddressNoRuntimeFolder", "", nullptr, false, true},
        BusCase{"noAddressButADisplay", "", "empty-run", true, false}),
    [](const auto& info) { return info.param.name; });

} // namespace
} // namespace quenlar
