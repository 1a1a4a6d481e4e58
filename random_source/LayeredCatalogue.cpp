// SPDX-License-Identifier: GPL-3.0-or-later
#include "random_source/LayeredCatalogue.h"

#include "random_source/CatalogueReader.h"
#include "random_source/TextCompare.h"

#include <algorithm>
#include <iterator>

namespace quenlar {

QString CatalogueFault::report(const QString& outcome) const
{
    QString text = error.report();
    if (!text.endsWith(u'.'))
        text += u'.';
    return text + u' ' + outcome;
}

namespace {

// Services first, then the mixes, each in the order they came; then every mix finds its
// sources again and takes their limits as they are now, so that a source replaced by a later
// file is followed. A mix that no longer fits is left out and reported; the services stay.
void settleMixes(LayeredCatalogue& catalogue)
{
    std::vector<std::size_t> order(catalogue.services.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_partition(order.begin(), order.end(),
                          [&](std::size_t i) { return !catalogue.services[i].Mix; });
    std::vector<ServiceInfo> services;
    std::vector<QString> files;
    services.reserve(order.size());
    files.reserve(order.size());
    for (const std::size_t i : order) {
        services.push_back(std::move(catalogue.services[i]));
        files.push_back(std::move(catalogue.files[i]));
    }
    for (std::size_t i = 0; i < services.size();) {
        if (!services[i].Mix) {
            ++i;
            continue;
        }
        try {
            fitMix(services[i], services, files[i], 0);
            ++i;
        } catch (const Error& e) {
            // Only mixes follow it, and no mix names another: the sources found stand.
            catalogue.userFaults.push_back(CatalogueFault{files[i], e, services[i].Name});
            services.erase(services.begin() + std::ptrdiff_t(i));
            files.erase(files.begin() + std::ptrdiff_t(i));
        }
    }
    catalogue.services = std::move(services);
    catalogue.files = std::move(files);
}

} // namespace

LayeredCatalogue readLayeredCatalogue(const QStringList& files)
{
    LayeredCatalogue catalogue;
    for (qsizetype k = 0; k < files.size(); ++k) {
        const QString& file = files[k];
        // Each file numbers its own services in messages: the user counts in that file. Its
        // mixes may name the services of the files before it, and replace their mixes.
        std::vector<ServiceInfo> earlier;
        if (k > 0)
            std::copy_if(catalogue.services.begin(), catalogue.services.end(),
                         std::back_inserter(earlier),
                         [](const ServiceInfo& entry) { return !entry.Mix; });
        CatalogueReading reading = k == 0 ? readCatalogue(file) : readCatalogue(file, earlier, 0);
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
    settleMixes(catalogue);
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
