// SPDX-License-Identifier: GPL-3.0-or-later
#include "random_source/CatalogueLocation.h"

#include "random_source/Error.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace quenlar {

QString locateCatalogue(const QString& programFolder)
{
    const QDir folder(programFolder);
    const QString beside = folder.filePath(QStringLiteral("Services.xml"));
    if (QFileInfo::exists(beside))
        return beside;
    // cleanPath folds the "..": for the program folder /usr/bin this gives
    // /usr/share/quenlar/Services.xml, the form that also appears in the error when neither file
    // exists.
    const QString installed =
        QDir::cleanPath(folder.filePath(QStringLiteral("../share/quenlar/Services.xml")));
    if (QFileInfo::exists(installed))
        return installed;
    throw Error(ErrorKind::ObjectNotSet,
                QStringLiteral("there is no service catalogue: neither %1 nor %2 exists")
                    .arg(beside, installed));
}

QString userCatalogue()
{
    // filePath only joins the names and touches nothing on disk, so the result may lie in folders
    // that do not exist yet.
    const QDir config(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    return config.filePath(QStringLiteral("quenlar/Services.xml"));
}

QStringList catalogueFiles(const QString& programFolder)
{
    // The program's catalogue is put first, and locateCatalogue throws before any list is built,
    // so the user's file is never returned alone and always stands after the services it may
    // replace.
    QStringList files{locateCatalogue(programFolder)};
    // Canonical paths resolve links and "..", so one file reached by two paths is listed once;
    // canonicalFilePath is only asked for once exists() holds.
    const QFileInfo user(userCatalogue());
    // A program started from the configuration folder reads that file once.
    if (user.exists() && user.canonicalFilePath() != QFileInfo(files.first()).canonicalFilePath())
        files.append(user.filePath());
    return files;
}

// The collection holds nothing but whitespace, and the examples sit in comments after
// </catalogue>; in them "&amp;" stands for "&", which written bare would begin an entity reference
// once a user moves an example into the collection.
QByteArray userCatalogueExample()
{
    // A comment inside <collection> stops the reading: the examples wait outside it.
    return QByteArrayLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<!-- Your own services for Quenlar, read after the installed catalogue.
     A service here with the name of an installed one takes its place; the others are added
     after the installed ones. Quenlar reads this file again as soon as it is saved.
     To add a service, copy one of the examples below in between <collection> and
     </collection>, without the comment marks around it, and change it to your service.
     Only elements may stand inside <collection>: no comments there.
     %amount%, %lowerlimit% and %upperlimit% are filled in for each request; %env:NAME% is
     filled with your key, so that no key is ever written here. -->
<catalogue>
  <collection>
  </collection>
</catalogue>
<!-- A plain service: integers one per line.
    <service name="My integers">
      <description>Integers one per line, 1 to 1,000 a request.</description>
      <request type="get" async="false">https://example.org/integers</request>
      <data>count=%amount%&amp;min=%lowerlimit%&amp;max=%upperlimit%</data>
      <limits>
        <amount min="1" max="1000"/>
        <number min="0" max="255"/>
      </limits>
      <reader>
        <method>1</method>
        <begin>0</begin>
        <end>0</end>
        <replace></replace>
        <delimiter>%0A</delimiter>
        <trim>false</trim>
      </reader>
    </service>
-->
<!-- A keyed service: the key of the environment variable MY_SERVICE_KEY goes in a header.
    <service name="My keyed bytes">
      <description>Bytes as a JSON array; set MY_SERVICE_KEY to your key.</description>
      <request type="get" async="true">https://example.org/bytes</request>
      <data>length=%amount%</data>
      <headers>
        <header name="x-api-key">%env:MY_SERVICE_KEY%</header>
      </headers>
      <limits>
        <amount min="1" max="1024"/>
        <number min="0" max="255"/>
      </limits>
      <reader>
        <method>0</method>
        <begin>"data":[</begin>
        <end>]</end>
        <replace></replace>
        <delimiter>%2C</delimiter>
        <trim>false</trim>
      </reader>
    </service>
-->
)");
}

} // namespace quenlar
