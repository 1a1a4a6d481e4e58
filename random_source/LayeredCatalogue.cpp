// SPDX-License-Identifier: GPL-3.0-or-later
#include "random_source/LayeredCatalogue.h"

#include "random_source/CatalogueReader.h"
#include "random_source/TextCompare.h"

#include <algorithm>

namespace quenlar {

QString CatalogueFault::report(const QString& outcome) const
{
    QString text = error.report();
    if (!text.endsWith(u'.'))
        text += u'.';
    return text + u' ' + outcome;
}

LayeredCatalogue readLayeredCatalogue(const QStringList& files)
{
    LayeredCatalogue catalogue;
    for (qsizetype k = 0; k < files.size(); ++k) {
        const QString& file = files[k];
        // Each file numbers its own services in messages: the user counts in that file.
        CatalogueReading reading = readCatalogue(file);
        std::optional<CatalogueFault> fault;
        if (reading.error)
            fault =
                CatalogueFault{file, *reading.error,
                               reading.stoppedInService ? reading.services.back().Name : QString()};
        if (k == 0) {
            for (ServiceInfo& service : reading.services) {
                catalogue.services.push_back(std::move(service));
                catalogue.files.push_back(file);
            }
            if (fault) {
                catalogue.programFault = std::move(fault);
                return catalogue;
            }
            continue;
        }
        if (fault) {
            catalogue.userFaults.push_back(std::move(*fault));
            // Half read, it neither takes a place nor joins.
            if (reading.stoppedInService)
                reading.services.pop_back();
        }
        for (ServiceInfo& service : reading.services) {
            const auto same = std::find_if(
                catalogue.services.begin(), catalogue.services.end(),
                [&](const ServiceInfo& earlier) { return sameText(earlier.Name, service.Name); });
            if (same != catalogue.services.end()) {
                catalogue.files[std::size_t(same - catalogue.services.begin())] = file;
                *same = std::move(service);
            } else {
                catalogue.services.push_back(std::move(service));
                catalogue.files.push_back(file);
            }
        }
    }
    return catalogue;
}

CatalogueFileReading readCatalogueFile(const QString& file)
{
    CatalogueReading reading = readCatalogue(file);
    CatalogueFileReading result{file, std::move(reading.services), std::nullopt};
    if (reading.error) {
        result.fault =
            CatalogueFault{file, *reading.error,
                           reading.stoppedInService ? result.services.back().Name : QString()};
        if (reading.stoppedInService)
            result.services.pop_back();
    }
    return result;
}

} // namespace quenlar
