#pragma once

#include <QString>
#include <QStringView>

#include <vector>

namespace quenlar {

// Case-blind text comparison: letters match regardless of their case, every other
// character only itself.

// True when a case-blind search for this text can differ from an exact one.
bool needsCaseFolding(QStringView text);

bool sameText(QStringView a, QStringView b);

// Index of the first occurrence of needle at or after `from` (0-based), or -1.
// An empty needle occurs at `from` when `from` lies within the text or at its end.
qsizetype findText(QStringView haystack, QStringView needle, qsizetype from = 0);

// Replaces every occurrence left to right without overlap; the search goes on behind
// each replacement, so inserted text is never searched again. An empty `find`
// changes nothing.
void replaceText(QString& text, QStringView find, QStringView replacement);

struct TextPiece {
    qsizetype start = 0;
    qsizetype length = 0;
};

// Splits at every occurrence of the delimiter, keeping empty pieces. The empty text
// gives no piece at all, an empty delimiter the whole text as one piece.
std::vector<TextPiece> splitText(QStringView text, QStringView delimiter);

} // namespace quenlar
