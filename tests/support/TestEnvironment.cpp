// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QLocale>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace quenlar::test {

std::unique_ptr<QTemporaryDir> prepareTestProcess()
{
    // Tests pin the locale; single tests switch it where a separator matters.
    QLocale::setDefault(QLocale::c());
    // The services of the tests live on 127.0.0.1: no proxy in between.
    setenv("no_proxy", "127.0.0.1,localhost", 1);
    setenv("NO_PROXY", "127.0.0.1,localhost", 1);

    auto folder =
        std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/quenlar-test-XXXXXX"));
    const QDir root(folder->path());
    // Every folder a user keeps things in, so that nothing stored there changes a result.
    const std::pair<const char*, const char*> folders[] = {
        {"HOME", "home"},          {"XDG_STATE_HOME", "state"}, {"XDG_CONFIG_HOME", "config"},
        {"XDG_DATA_HOME", "data"}, {"XDG_CACHE_HOME", "cache"},
    };
    for (const auto& [variable, name] : folders) {
        if (!folder->isValid() || !root.mkpath(QLatin1String(name))) {
            // Better no tests than tests that reach the user's own files.
            std::fputs("cannot make a temporary home for the tests\n", stderr);
            std::exit(1);
        }
        setenv(variable, root.filePath(QLatin1String(name)).toLocal8Bit().constData(), 1);
    }
    // The session bus leads to the user's keyring; only a test that brings a bus of its own
    // (with_keyring.sh, with_accessibility.sh) keeps one. An address that leads nowhere, rather
    // than none, so that nothing starts a bus of its own for the tests.
    if (!qEnvironmentVariableIsSet("QUENLAR_TEST_KEYRING") &&
        !qEnvironmentVariableIsSet("QUENLAR_TEST_ATSPI"))
        setenv("DBUS_SESSION_BUS_ADDRESS",
               ("unix:path=" + root.filePath(QStringLiteral("no-session-bus")))
                   .toLocal8Bit()
                   .constData(),
               1);
    return folder;
}

} // namespace quenlar::test
