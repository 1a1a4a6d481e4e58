// SPDX-License-Identifier: GPL-3.0-or-later
#include "test_window/ErrorReporter.h"

#include <QMessageBox>
#include <QPushButton>

#include <cstdio>

namespace quenlar {

void MessageBoxReporter::report(const QString& message)
{
    // Every message also goes to standard error, so it can be read from a terminal or log as well
    // as in the dialog.
    std::fprintf(stderr, "Quenlar: %s\n", qPrintable(message));
    QMessageBox::critical(m_parent, QStringLiteral("Quenlar"), message);
}

bool MessageBoxReporter::offer(const QString& message, const QString& action)
{
    std::fprintf(stderr, "Quenlar: %s\n", qPrintable(message));
    // Close is the only standard button. The action button is added as the default so Enter takes
    // it, and any other way of closing the box returns false.
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Quenlar"), message, QMessageBox::Close,
                    m_parent);
    QPushButton* take = box.addButton(action, QMessageBox::AcceptRole);
    box.setDefaultButton(take);
    box.exec();
    // Only a click on the action button gives true.
    return box.clickedButton() == take;
}

} // namespace quenlar
