// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/quenlar_draw/InputFile.h"

#include "random_source/Error.h"

#include <QFile>

namespace quenlar::draw {

// For "-", standard input is read in 64 KiB chunks until fread returns 0. End of input and a read
// error both stop the loop, and ferror tells them apart. An empty input gives an empty array, not
// an error.
QByteArray readWhole(const QString& path, std::FILE* standardInput, const QString& what)
{
    if (path == QLatin1String("-")) {
        QByteArray bytes;
        char chunk[1 << 16];
        std::size_t read = 0;
        while ((read = std::fread(chunk, 1, sizeof chunk, standardInput)) > 0)
            bytes.append(chunk, qsizetype(read));
        if (std::ferror(standardInput))
            throw Error(ErrorKind::InvalidArgument,
                        QStringLiteral("cannot read %1 from standard input").arg(what));
        return bytes;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(ErrorKind::InvalidArgument,
                    QStringLiteral("cannot read %1 %2: %3").arg(what, path, file.errorString()));
    QByteArray bytes = file.readAll();
    // readAll alone does not report failure, so the device's error state is checked afterwards.
    if (file.error() != QFileDevice::NoError)
        throw Error(ErrorKind::InvalidArgument,
                    QStringLiteral("cannot read %1 %2: %3").arg(what, path, file.errorString()));
    return bytes;
}

QString inputName(const QString& path)
{
    return path == QLatin1String("-") ? QStringLiteral("standard input") : path;
}

} // namespace quenlar::draw
