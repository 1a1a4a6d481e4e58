// SPDX-License-Identifier: GPL-3.0-or-later
#include "random_source/CatalogueLocation.h"

#include "random_source/Error.h"

#include <QDir>
#include <QFileInfo>

namespace quenlar {

QString locateCatalogue(const QString& programFolder)
{
    const QDir folder(programFolder);
    const QString beside = folder.filePath(QStringLiteral("Services.xml"));
    if (QFileInfo::exists(beside))
        return beside;
    const QString installed =
        QDir::cleanPath(folder.filePath(QStringLiteral("../share/quenlar/Services.xml")));
    if (QFileInfo::exists(installed))
        return installed;
    throw Error(ErrorKind::ObjectNotSet,
                QStringLiteral("there is no service catalogue: neither %1 nor %2 exists")
                    .arg(beside, installed));
}

} // namespace quenlar
