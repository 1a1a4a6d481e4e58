// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace quenlar::test {

// Sets (or, given std::nullopt, removes) an environment variable for one test and puts back
// what it was afterwards (the test main's own HOME and XDG_STATE_HOME among them).
class ScopedVariable final {
public:
    ScopedVariable(const char* name, const QString& value)
        : ScopedVariable(name)
    {
        qputenv(m_name, value.toUtf8());
    }
    ScopedVariable(const char* name, std::nullopt_t)
        : ScopedVariable(name)
    {
        qunsetenv(m_name);
    }
    ~ScopedVariable()
    {
        if (m_before)
            qputenv(m_name, *m_before);
        else
            qunsetenv(m_name);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    explicit ScopedVariable(const char* name)
        : m_name(name)
    {
        if (qEnvironmentVariableIsSet(m_name))
            m_before = qgetenv(m_name);
    }

    const char* m_name;
    std::optional<QByteArray> m_before;
};

} // namespace quenlar::test
