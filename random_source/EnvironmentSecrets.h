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

// Replaces every %env:NAME% (the word "env" in any letter case, NAME as written) by the value of
// the environment variable NAME and adds the values used to secrets. An unset or empty variable
// raises InvalidUseOfNull naming the variable and the service.
QString fillEnvironment(const QString& text, const QString& serviceName,
                        std::vector<Secret>& secrets);

// The text with every secret value replaced by its %env:NAME%.
QString maskSecrets(QString text, const std::vector<Secret>& secrets);

} // namespace quenlar
