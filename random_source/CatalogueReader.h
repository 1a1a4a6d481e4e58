// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "random_source/Error.h"
#include "random_source/ServiceInfo.h"

#include <QDomElement>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace quenlar {

// What a catalogue file gave: its services in file order, and the error that stopped the
// reading, if one did. The service being read when it failed is there too, with the fields
// read before the failure.
struct CatalogueReading {
    std::vector<ServiceInfo> services;
    std::optional<Error> error;
    // The error stopped the reading inside the last service, which is incomplete.
    bool stoppedInService = false;
};

// Reads the services of the catalogue file, then its mixes, which follow its services.
// Messages number its services from servicesBefore + 1, as they continue a list that already
// holds that many.
CatalogueReading readCatalogue(const QString& path, std::int32_t servicesBefore = 0);
// The same, continuing the entries already loaded: a mix may also name their services. Messages
// number the file's services from servicesBefore + 1 (by default, after the earlier entries).
CatalogueReading readCatalogue(const QString& path, const std::vector<ServiceInfo>& earlier,
                               std::optional<std::int32_t> servicesBefore = std::nullopt);

// Finds the services a mix names in `known` (its entries in catalogue order) and takes its
// limits from them: the value limits of the first, the batches all of them take. Raises naming
// the mix, the file and why, when a source is missing, is a mix, is named twice, or when the
// sources no longer fit together.
void fitMix(ServiceInfo& mix, const std::vector<ServiceInfo>& known, const QString& path,
            std::int32_t number);

// The first element with this tag among all descendants of parent, in document order.
QDomElement FirstElement(const QDomNode& parent, const QString& tagName);

} // namespace quenlar
