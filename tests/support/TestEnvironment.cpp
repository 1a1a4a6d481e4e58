#include "tests/support/TestEnvironment.h"

#include <QLocale>

#include <curl/curl.h>

#include <cstdlib>

namespace quenlar::test {

void prepareTestProcess()
{
    // Tests pin the locale; single tests switch it where a separator matters.
    QLocale::setDefault(QLocale::c());
    curl_global_init(CURL_GLOBAL_DEFAULT);
}

QString fixturePath(const QString& name)
{
    return QStringLiteral(QUENLAR_FIXTURES_DIR "/") + name;
}

} // namespace quenlar::test
