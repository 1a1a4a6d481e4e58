// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/SessionBus.h"

#include <QFileInfo>
#include <QList>
#include <QtGlobal>

namespace quenlar {

namespace {

// The socket a "unix:path=..." entry names; empty for any other kind of address, which cannot
// be told without trying it.
QString socketPath(const QByteArray& entry)
{
    if (!entry.startsWith("unix:"))
        return {};
    for (const QByteArray& pair : entry.mid(5).split(',')) {
        if (pair.startsWith("path="))
            return QString::fromLocal8Bit(QByteArray::fromPercentEncoding(pair.mid(5)));
    }
    return {};
}

} // namespace

bool sessionBusUnreachable(const QByteArray& address, const QString& runtimeFolder, bool display)
{
    if (address.isEmpty()) {
        // What the D-Bus libraries try without an address: the bus of the user's session in
        // the runtime folder, else one started for the X display.
        if (!runtimeFolder.isEmpty() && QFileInfo::exists(runtimeFolder + QStringLiteral("/bus")))
            return false;
        return !display;
    }
    bool anyEntry = false;
    for (const QByteArray& entry : address.split(';')) {
        if (entry.trimmed().isEmpty())
            continue;
        const QString path = socketPath(entry.trimmed());
        if (path.isEmpty() || QFileInfo::exists(path))
            return false;
        anyEntry = true;
    }
    return anyEntry;
}

bool sessionBusUnreachable()
{
    return sessionBusUnreachable(qgetenv("DBUS_SESSION_BUS_ADDRESS"),
                                 qEnvironmentVariable("XDG_RUNTIME_DIR"),
                                 !qEnvironmentVariableIsEmpty("DISPLAY"));
}

} // namespace quenlar
