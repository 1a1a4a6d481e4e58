// SPDX-License-Identifier: GPL-3.0-or-later
// The service catalogue: the services of Services.xml appended to the list.
#include "random_source/clsTrueRnd.h"

#include "random_source/CatalogueReader.h"

#include <limits>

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

void clsTrueRnd::ReplaceServices(std::vector<ServiceInfo> services)
{
    if (services.size() > std::size_t(std::numeric_limits<std::int32_t>::max()))
        throw Error(
            ErrorKind::Overflow,
            QStringLiteral("%1 services do not fit a 32-bit signed count").arg(services.size()));
    dropAhead(); // asked of a service that may have changed
    Services = std::move(services);
    nServices = std::int32_t(Services.size());
}

} // namespace quenlar
