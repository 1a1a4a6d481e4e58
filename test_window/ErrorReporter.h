// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>

class QWidget;

namespace quenlar {

// Where the window's errors go. Tests replace it, so that no test waits on a dialog.
class ErrorReporter {
public:
    virtual ~ErrorReporter() = default;
    virtual void report(const QString& message) = 0;
    // Reports the message with a way out of it: true when the user takes the action (a button's
    // caption). Without a way to ask, only reports.
    virtual bool offer(const QString& message, const QString& action)
    {
        Q_UNUSED(action);
        report(message);
        return false;
    }
};

// Shows the message in a modal message box over the given window.
class MessageBoxReporter final : public ErrorReporter {
public:
    explicit MessageBoxReporter(QWidget* parent = nullptr)
        : m_parent(parent)
    {
    }
    void report(const QString& message) override;
    bool offer(const QString& message, const QString& action) override;
    void setParent(QWidget* parent) { m_parent = parent; }

private:
    QWidget* m_parent = nullptr;
};

} // namespace quenlar
