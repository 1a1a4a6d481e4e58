// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>

namespace quenlar::test {

// Sets an environment variable for one test and removes it afterwards.
class ScopedVariable final {
public:
    ScopedVariable(const char* name, const QString& value)
        : m_name(name)
    {
        qputenv(m_name, value.toUtf8());
    }
    ~ScopedVariable() { qunsetenv(m_name); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* m_name;
};

} // namespace quenlar::test
