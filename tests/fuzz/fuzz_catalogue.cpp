// SPDX-License-Identifier: GPL-3.0-or-later
// The catalogue loader on arbitrary files. Errors of the system are expected outcomes;
// anything else that escapes is a finding.
#include "random_source/clsTrueRnd.h"
#include "random_source/Error.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/support/clsTrueRndProbe.h"

#include <QDomDocument>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

using namespace quenlar;
using Probe = clsTrueRndProbe;

namespace {

// The deepest element nesting of a document, walked without recursion.
int elementDepth(const QDomDocument& document)
{
    int deepest = 0;
    int depth = 0;
    QDomNode node = document.firstChild();
    while (!node.isNull()) {
        if (node.isElement() && ++depth > deepest)
            deepest = depth;
        if (node.hasChildNodes()) {
            node = node.firstChild();
            continue;
        }
        if (node.isElement())
            --depth;
        while (!node.isNull() && node.nextSibling().isNull()) {
            node = node.parentNode();
            if (node.isElement())
                --depth;
        }
        if (!node.isNull())
            node = node.nextSibling();
    }
    return deepest;
}

bool refusedBeforeParsing(const QString& message)
{
    for (const char* why : {"larger than", "nested more than", "entities", "attributes"})
        if (message.contains(QLatin1String(why)))
            return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static QTemporaryDir dir;
    static const QString path = dir.filePath(QStringLiteral("Services.xml"));
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(bytes) != bytes.size())
            fuzz::broken("cannot write the catalogue file", __FILE__, __LINE__);
    }

    clsTrueRnd rnd;
    QString refusal;
    try {
        rnd.LoadServices(path);
    } catch (const Error& e) {
        refusal = e.message();
    }
    QUENLAR_FUZZ_CHECK(rnd.ServiceCount() == std::int32_t(Probe::Services(rnd).size()));
    if (refusedBeforeParsing(refusal))
        return 0;

    // The file reached the parser, so it must be no deeper than the loader allows.
    QDomDocument document;
    if (document.setContent(bytes))
        QUENLAR_FUZZ_CHECK(elementDepth(document) <= 256);
    return 0;
}
