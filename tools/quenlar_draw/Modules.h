// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/SecretStore.h"
#include "tools/quenlar_draw/DrawTool.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace quenlar::draw {

// The transport and the keyring live in modules that the tool loads when a run first needs
// them: listing, checking and the help start without libcurl, Qt D-Bus and what they bring. The
// modules are Qt plugins, so that a file cut short, empty or foreign is refused before it is
// mapped.

// Where the modules are looked for, in order: the program's folder (the build puts them
// there), then the folder they are installed in, relative to it.
QStringList moduleFolders(const QString& programFolder);

// Request objects over libcurl, from the module loaded when the first is made. A module that
// cannot be loaded makes that first request raise ObjectNotSet naming the module and why.
RequestMaker moduleRequests(QStringList folders);

// The desktop's keyring, from the module loaded when it is first asked. Without a session bus
// the module is not loaded at all; a module that cannot be loaded answers Unavailable naming
// it and why. Either answer stands for the rest of the run.
std::shared_ptr<SecretStore> moduleKeyring(QStringList folders);

} // namespace quenlar::draw
