// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "random_source/ServiceInfo.h"

#include <QString>

#include <vector>

namespace quenlar::test {

// Writes a service catalogue holding these entries, in order, as the program reads it
// from Services.xml; texts are escaped for XML. Entries with Mix set go into <mixes>, after
// the services, by the names of their sources. Returns false when the file cannot be
// written.
bool writeCatalogue(const QString& path, const std::vector<ServiceInfo>& services);

} // namespace quenlar::test
