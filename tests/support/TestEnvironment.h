// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace quenlar::test {

// What every test binary sets up before the first test: the locale and the proxy settings.
void prepareTestProcess();

} // namespace quenlar::test
