// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace quenlar::test {

// A loopback port nothing listens on: one the system handed out and that was closed again.
int closedLoopbackPort();

} // namespace quenlar::test
