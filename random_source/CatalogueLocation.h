// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace quenlar {

// The service catalogue of the program in programFolder: Services.xml beside the program
// when there is one (a build folder or a copied folder), else the installed one in
// ../share/quenlar/ relative to the program, wherever the prefix is. Raises ObjectNotSet,
// naming both places, when neither exists.
QString locateCatalogue(const QString& programFolder);

} // namespace quenlar
