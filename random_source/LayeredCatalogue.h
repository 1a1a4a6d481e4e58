// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "random_source/Error.h"
#include "random_source/ServiceInfo.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace quenlar {

// A catalogue file that could not be read whole: where and why, and the name of the service
// it stopped in (empty when it stopped before a service had a name).
struct CatalogueFault {
    QString file;
    Error error;
    QString service;

    // The error as a sentence, followed by what comes of it ("The other services are used.").
    QString report(const QString& outcome) const;
};

// A catalogue read from several files, the first the program's and the later ones the
// user's, with the file each service comes from (files[i] for services[i]).
struct LayeredCatalogue {
    std::vector<ServiceInfo> services;
    std::vector<QString> files;
    // The program's file failed: its services are there as far as they were read, as
    // LoadServices leaves them, and the later files are not read.
    std::optional<CatalogueFault> programFault;
    // Later files that failed: the services they held before the fault are there, the one
    // it stopped in is not.
    std::vector<CatalogueFault> userFaults;

    bool complete() const { return !programFault && userFaults.empty(); }
};

// Reads the first file as LoadServices does, then every later one in turn: a service with the
// name of one listed before it (letters in any case) takes that one's place, the others are
// added in file order. The mixes of all files come last, each with the limits of its sources
// as the later files left them; one whose sources no longer fit together is left out with a
// fault of its own among userFaults.
LayeredCatalogue readLayeredCatalogue(const QStringList& files);

// One file on its own, for a check of each: the services read completely, and the fault when
// it could not be read whole.
struct CatalogueFileReading {
    QString file;
    std::vector<ServiceInfo> services;
    std::optional<CatalogueFault> fault;
};
CatalogueFileReading readCatalogueFile(const QString& file);

} // namespace quenlar
