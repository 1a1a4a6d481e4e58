// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "random_source/ServiceInfo.h"

#include <QStringList>

#include <cstdint>

namespace quenlar {

// Settings of a service that load but cannot work, each as one sentence; empty when the
// entry looks usable. accuracy is the number of raw values per drawn number. Each rule asks
// the code that would fail at the request, the reading or the draw.
QStringList checkService(const ServiceInfo& service, std::int32_t accuracy);

} // namespace quenlar
