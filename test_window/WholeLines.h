// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class QFont;
class QSize;

namespace quenlar {

// The text wrapped at word boundaries into the lines of the font that fit the box whole, one
// line a "\n"; a last line that does not take in the rest of the text ends with "…". At least
// one line is kept, however low the box.
QString wholeLines(const QString& text, const QFont& font, QSize box);

} // namespace quenlar
