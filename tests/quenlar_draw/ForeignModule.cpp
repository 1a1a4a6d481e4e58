// SPDX-License-Identifier: GPL-3.0-or-later
// A module of another build: a Qt plugin that claims the interface the build names
// (QUENLAR_FOREIGN_IID), under a version that is not this program's. It offers nothing: the
// program must refuse it before it loads it.
#include "platform/curl/CurlModule.h"
#include "platform/keyring/KeyringModule.h"

#include <QObject>

class ForeignModule final : public QObject {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QUENLAR_FOREIGN_IID FILE "QuenlarModule.json")
};

#include "ForeignModule.moc"
