// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace quenlar {

// Hex-coded text: groups of a lead character and two hexadecimal digits of a Windows-1252
// code. Raises InvalidArgument for a last group without digits.
QString hexDecode(const QString& text);

// Applies the hex-coded rules "find=replacement;..." in order; the rules before a failing
// one stay applied.
void applyReplacements(QString& text, const QString& rules);

} // namespace quenlar
