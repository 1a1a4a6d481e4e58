// SPDX-License-Identifier: GPL-3.0-or-later
#include "random_source/StateFolder.h"

#include <QDir>

namespace quenlar {

QString stateFolder()
{
    const QString configured = qEnvironmentVariable("XDG_STATE_HOME");
    // An unset, empty or relative variable falls back to ~/.local/state.
    const QString base = !configured.isEmpty() && QDir::isAbsolutePath(configured)
                             ? configured
                             : QDir(QDir::homePath()).filePath(QStringLiteral(".local/state"));
    // cleanPath collapses parts like "/a/../b" into "/b/quenlar".
    return QDir::cleanPath(QDir(base).filePath(QStringLiteral("quenlar")));
}

} // namespace quenlar
