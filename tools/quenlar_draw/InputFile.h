// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdio>

namespace quenlar::draw {

// The whole of the file at path, or of standard input for "-". Raises InvalidArgument naming
// what is read (what: "the list") and why it cannot be.
QByteArray readWhole(const QString& path, std::FILE* standardInput, const QString& what);

// The path as messages name it: "standard input" for "-".
QString inputName(const QString& path);

} // namespace quenlar::draw
