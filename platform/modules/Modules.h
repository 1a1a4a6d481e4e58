// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/curl/CurlHttpRequest.h"
#include "platform/EventPump.h"
#include "platform/HttpRequest.h"
#include "platform/OnDemandSecretStore.h"
#include "platform/SecretStore.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace quenlar {

// The transport and the keyring live in modules that a program loads when it first needs them:
// it starts without libcurl, QtKeychain and the libraries they bring, and a run that sends
// nothing never maps them. The modules are Qt plugins, so that a file cut short, empty or
// foreign is refused before it is mapped.

// Where the modules are looked for, in order: the program's folder (the build puts them
// there), then the folder they are installed in, relative to it.
QStringList moduleFolders(const QString& programFolder);

// Request objects over libcurl as curlRequestFactory(options) makes them, from the module
// loaded when the first is made; every copy of the factory shares that module and libcurl's
// caches. A module that cannot be loaded makes each request object raise ObjectNotSet naming
// the module and why.
HttpRequestFactory moduleRequests(QStringList folders, CurlOptions options = {});

// The desktop's keyring (KeychainSecretStore waiting in the pump's blocked wait, or in a local
// event loop without one), from the module loaded when it is first asked. Without a session bus
// the module is not loaded at all; a module that cannot be loaded answers Unavailable naming it
// and why. What such an answer is worth, the program says.
std::shared_ptr<SecretStore> moduleKeyring(
    QStringList folders, std::shared_ptr<EventPump> pump = {},
    OnDemandSecretStore::Unavailable unavailable = OnDemandSecretStore::Unavailable::ForTheRun);

} // namespace quenlar
