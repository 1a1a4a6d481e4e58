// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

namespace quenlar {

// A service catalogue file, read for the DOM parser. What would make that parser take
// minutes or gigabytes (a huge file, deep nesting, many attributes on one tag, entities
// that expand without bound, attribute-list or parameter-entity declarations) is refused
// before the parser sees it, with ObjectNotSet: "the service catalogue PATH cannot be
// read: WHY". Syntax errors are left to the parser, which reports them with their place.
QByteArray readGuardedCatalogue(const QString& path);

// The checks on the shape of a document already read.
void checkCatalogueShape(const QByteArray& data, const QString& path);

} // namespace quenlar
