// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QTemporaryDir>

#include <memory>

namespace quenlar::test {

// What every test binary sets up before the first test: the locale, the proxy settings, a
// home, state, configuration, data and cache folder of its own (HOME and XDG_*_HOME, inherited
// by the programs the tests start), so that no test reads or writes the user's files, and no
// session bus, so that none reaches the user's keyring, unless with_keyring.sh gave it one of
// its own. The folders live as long as the object returned.
[[nodiscard]] std::unique_ptr<QTemporaryDir> prepareTestProcess();

} // namespace quenlar::test
