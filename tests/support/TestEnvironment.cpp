// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/TestEnvironment.h"

#include <QLocale>

#include <cstdlib>

namespace quenlar::test {

void prepareTestProcess()
{
    // Tests pin the locale; single tests switch it where a separator matters.
    QLocale::setDefault(QLocale::c());
    // The services of the tests live on 127.0.0.1: no proxy in between.
    setenv("no_proxy", "127.0.0.1,localhost", 1);
    setenv("NO_PROXY", "127.0.0.1,localhost", 1);
}

} // namespace quenlar::test
