// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace quenlar::test {

// The names of the virtual functions that a header declares, destructors aside, sorted; empty
// when the file cannot be read. A table with one row per virtual compares its rows with it, so
// that a virtual added later without a row fails the test by its name.
inline QStringList declaredVirtuals(const QString& headerPath)
{
    QFile file(headerPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    const QString text = QString::fromUtf8(file.readAll());
    static const QRegularExpression declaration(
        // The return type may hold a template's arguments, parentheses among them.
        QStringLiteral(R"(\bvirtual\s+(?!~)(?:[^;{(<]|<[^>]*>)*?\b(\w+)\s*\()"));
    QStringList names;
    for (const QRegularExpressionMatch& match : declaration.globalMatch(text))
        names << match.captured(1);
    names.sort();
    return names;
}

} // namespace quenlar::test
