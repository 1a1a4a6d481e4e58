// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

namespace quenlar {

// True when plainly no session bus can be reached, without asking the D-Bus library: the
// address names only sockets of the file system that are not there, or there is no address, no
// bus in the runtime folder and no X display to start one for. False when there may be one,
// which only a connection can tell. address: DBUS_SESSION_BUS_ADDRESS, empty when unset;
// runtimeFolder: XDG_RUNTIME_DIR.
bool sessionBusUnreachable(const QByteArray& address, const QString& runtimeFolder, bool display);

// The same for this process's environment.
bool sessionBusUnreachable();

} // namespace quenlar
