// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QByteArray;
class QSaveFile;

namespace quenlar {

// Writes bytes to the file whole or not at all: QSaveFile writes beside the file and renames
// only a complete copy over it. False when it failed, and then file.errorString() says why.
bool saveWhole(QSaveFile& file, const QByteArray& bytes);

} // namespace quenlar
