// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/SecretStore.h"
#include "random_source/Error.h"
#include "random_source/ServiceInfo.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace quenlar {

// A value taken from the environment or the keyring for a request: it goes to the service and
// nowhere else.
struct Secret {
    QString name;
    QString value;
};

// Where a filled text goes: a line break can travel in a body, but not in an address or a
// header, where it would end the request line or the header.
enum class FilledInto { Address, Body, Header };

// Where the value of %env:NAME% was found: the environment variable NAME when it is set and not
// empty, else the key NAME of the store (the keyring), when there is one.
struct KeyLookup {
    enum class Source { Environment, Store, Missing, StoreUnavailable, StoreFailed };

    Source source = Source::Missing;
    QString value;   // when found
    QString problem; // why the store could not say, when StoreUnavailable or StoreFailed

    bool found() const { return source == Source::Environment || source == Source::Store; }
};
KeyLookup lookUpKey(const QString& name, SecretStore* store);

// The names of the %env:NAME% in the texts, each once, in the order they first appear.
QStringList keyNames(const QStringList& texts);
// The names of the %env:NAME% in a service's address, data and header values.
QStringList keyNames(const ServiceInfo& service);

// The error for a key that lookUpKey did not find: InvalidUseOfNull naming the variable, the
// service and, with a store, what the store said; never a value.
Error missingKeyError(const QString& name, const QString& serviceName, const KeyLookup& lookup,
                      bool storeAsked);

// Replaces every %env:NAME% (the word "env" in any letter case, NAME as written) by the value
// lookUpKey finds for NAME and adds the values used to secrets. A key found nowhere raises
// missingKeyError, a line break in a value for an address or a header InvalidArgument, both
// naming the variable and the service and never the value.
QString fillEnvironment(const QString& text, const QString& serviceName,
                        std::vector<Secret>& secrets, FilledInto into,
                        SecretStore* store = nullptr);

// A text of a request as it was sent, with the environment's values in it, and as the
// catalogue writes it, with %env:NAME% in their place.
struct FilledText {
    QString sent;
    QString written;
};

// The text with the secrets hidden. Each filled text (an address, a body, a header value) is
// shown as written, so that nothing else of it changes, however short a value; any other
// occurrence of a value, which only a service's echo can hold, becomes its %env:NAME%, in
// whatever form the echo and the message's escaping gave it (see SecretForms). The placeholders
// of a text masked before stay as they are.
QString maskSecrets(QString text, const std::vector<Secret>& secrets,
                    const std::vector<FilledText>& filled = {});

} // namespace quenlar
