// SPDX-License-Identifier: GPL-3.0-or-later
#include "test_window/ApplicationIcon.h"

namespace quenlar {

// Each size is added as its own file, so QIcon can use a drawn image near the requested size
// instead of scaling one.
QIcon applicationIcon()
{
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/org.quenlar.Quenlar-%1.png").arg(size),
                     QSize(size, size));
    return icon;
}

} // namespace quenlar
