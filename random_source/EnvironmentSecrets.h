// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <vector>

namespace quenlar {

// A value taken from the environment for a request: it goes to the service and nowhere else.
struct Secret {
    QString name;
    QString value;
};

// Where a filled text goes: a line break can travel in a body, but not in an address or a
// header, where it would end the request line or the header.
enum class FilledInto { Address, Body, Header };

// Replaces every %env:NAME% (the word "env" in any letter case, NAME as written) by the value of
// the environment variable NAME and adds the values used to secrets. An unset or empty variable
// raises InvalidUseOfNull, a line break in a value for an address or a header InvalidArgument,
// both naming the variable and the service and never the value.
QString fillEnvironment(const QString& text, const QString& serviceName,
                        std::vector<Secret>& secrets, FilledInto into);

// A text of a request as it was sent, with the environment's values in it, and as the
// catalogue writes it, with %env:NAME% in their place.
struct FilledText {
    QString sent;
    QString written;
};

// The text with the secrets hidden. Each filled text (an address, a body, a header value) is
// shown as written, so that nothing else of it changes, however short a value; any other
// occurrence of a value, which only a service's echo can hold, becomes its %env:NAME%.
QString maskSecrets(QString text, const std::vector<Secret>& secrets,
                    const std::vector<FilledText>& filled = {});

} // namespace quenlar
