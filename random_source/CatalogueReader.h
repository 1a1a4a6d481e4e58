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
// The same, continuing the entries already loaded: a mix may also name their services.
CatalogueReading readCatalogue(const QString& path, const std::vector<ServiceInfo>& earlier);

// The first element with this tag among all descendants of parent, in document order.
QDomElement FirstElement(const QDomNode& parent, const QString& tagName);

} // namespace quenlar
