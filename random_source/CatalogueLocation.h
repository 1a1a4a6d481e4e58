// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace quenlar {

// The service catalogue of the program in programFolder: Services.xml beside the program
// when there is one (a build folder or a copied folder), else the installed one in
// ../share/quenlar/ relative to the program, wherever the prefix is. Raises ObjectNotSet,
// naming both places, when neither exists.
QString locateCatalogue(const QString& programFolder);

// The user's own catalogue, whether it exists or not: quenlar/Services.xml in the user's
// configuration folder ($XDG_CONFIG_HOME, else ~/.config).
QString userCatalogue();

// The catalogue files in the order they are read: the program's (as locateCatalogue finds
// it), then the user's when it exists. Raises as locateCatalogue does.
QStringList catalogueFiles(const QString& programFolder);

// What a new user's catalogue starts with: an empty collection and, commented out, one plain
// and one keyed service to copy into it.
QByteArray userCatalogueExample();

} // namespace quenlar
