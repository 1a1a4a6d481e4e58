// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <vector>

namespace quenlar {

// Case-blind text comparison: letters match regardless of their case, every other
// character only itself.

// True when a case-blind search for this text can differ from an exact one.
bool needsCaseFolding(QStringView text);

bool sameText(QStringView a, QStringView b);

// A case-blind search for one needle, prepared once and then run over as many texts as
// needed: whether case matters, the folded needle and a skip table are worked out here and
// not again for every match.
class TextSearcher final {
public:
    // The needle must outlive the searcher.
    explicit TextSearcher(QStringView needle);

    // Index of the first occurrence at or after `from` (0-based), or -1. An empty needle
    // occurs at `from` when `from` lies within the text or at its end.
    qsizetype find(QStringView haystack, qsizetype from = 0) const;
    qsizetype size() const { return m_needle.size(); }
    // One UTF-16 unit that matches only itself.
    bool isExactUnit() const { return m_mode == Mode::ExactUnit; }

private:
    enum class Mode {
        Empty,
        ExactUnit,  // one UTF-16 unit, matched exactly
        FoldedUnit, // one unit, matched by its case folding
        Exact,      // several units, matched exactly
        Folded,     // several units, matched by their case folding
        QtFallback, // a needle with surrogates: left to Qt's own case-blind search
    };

    qsizetype findExactUnit(QStringView haystack, qsizetype from) const;
    qsizetype findFoldedUnit(QStringView haystack, qsizetype from) const;
    template <bool Fold> qsizetype findUnits(QStringView haystack, qsizetype from) const;

    QStringView m_needle;
    Mode m_mode = Mode::Empty;
    // One unit: the ASCII units that fold to the needle's folding (both the same when there
    // is only one), and that folding.
    char16_t m_unitA = 0;
    char16_t m_unitB = 0;
    char32_t m_folded = 0;
    // Several units: the needle, folded when case does not matter, and a Horspool skip
    // table indexed by the low byte of a (folded) unit.
    std::vector<char32_t> m_units;
    std::array<std::uint8_t, 256> m_skip{};
};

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
// The same into pieces, whose room is used again: a batch after batch keeps its memory.
void splitText(QStringView text, QStringView delimiter, std::vector<TextPiece>& pieces);

} // namespace quenlar
