#pragma once

#include <QString>

namespace quenlar::test {

// What every test binary sets up before the first test: curl, the locale, the platform.
void prepareTestProcess();

// Path of a file under tests/fixtures.
QString fixturePath(const QString& name);

} // namespace quenlar::test
