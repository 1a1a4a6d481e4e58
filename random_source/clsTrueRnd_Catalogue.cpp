// SPDX-License-Identifier: GPL-3.0-or-later
// The service catalogue: the services of Services.xml appended to the list.
#include "random_source/clsTrueRnd.h"

#include "random_source/CatalogueReader.h"

namespace quenlar {

void clsTrueRnd::LoadServices(const QString& sXMLPath)
{
    CatalogueReading reading = readCatalogue(sXMLPath, Services);
    for (ServiceInfo& service : reading.services) {
        Services.push_back(std::move(service));
        ++nServices; // the reader has counted them without overflow
    }
    if (reading.error)
        throw *reading.error;
}

} // namespace quenlar
