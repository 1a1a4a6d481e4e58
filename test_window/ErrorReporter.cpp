// SPDX-License-Identifier: GPL-3.0-or-later
#include "test_window/ErrorReporter.h"

#include <QMessageBox>

#include <cstdio>

namespace quenlar {

void MessageBoxReporter::report(const QString& message)
{
    std::fprintf(stderr, "Quenlar: %s\n", qPrintable(message));
    QMessageBox::critical(m_parent, QStringLiteral("Quenlar"), message);
}

} // namespace quenlar
