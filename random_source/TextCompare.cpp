// SPDX-License-Identifier: GPL-3.0-or-later
#include "random_source/TextCompare.h"

#include "random_source/UnitScan.h"

#include <algorithm>
#include <cstring>

namespace quenlar {

namespace unitscan {

qsizetype countUnit(QStringView text, char16_t unit)
{
    const char16_t* s = text.utf16();
    const qsizetype n = text.size();
    qsizetype i = 0;
    qsizetype count = 0;
#if defined(__SSE2__)
    // Each 16-bit lane counts its matches (a match compares as -1); the lanes are added up
    // before any can overflow.
    // 32 units a round into two sets of lanes, so that the additions need not wait for
    // each other.
    const __m128i wanted = _mm_set1_epi16(static_cast<short>(unit));
    const auto matches = [&](qsizetype at) {
        return _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + at)), wanted);
    };
    while (i + 8 <= n) {
        __m128i lanesA = _mm_setzero_si128();
        __m128i lanesB = _mm_setzero_si128();
        int rounds = 0;
        for (; rounds < 0x3fff && i + 32 <= n; ++rounds, i += 32) {
            lanesA = _mm_sub_epi16(_mm_sub_epi16(lanesA, matches(i)), matches(i + 8));
            lanesB = _mm_sub_epi16(_mm_sub_epi16(lanesB, matches(i + 16)), matches(i + 24));
        }
        for (; rounds < 0x3fff && i + 8 <= n; ++rounds, i += 8)
            lanesA = _mm_sub_epi16(lanesA, matches(i));
        alignas(16) std::uint16_t counts[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(counts), lanesA);
        _mm_store_si128(reinterpret_cast<__m128i*>(counts + 8), lanesB);
        for (const std::uint16_t c : counts)
            count += c;
    }
#endif
    for (; i < n; ++i)
        count += s[i] == unit ? 1 : 0;
    return count;
}

} // namespace unitscan

bool needsCaseFolding(QStringView text)
{
    for (QChar c : text) {
        if (c.unicode() < 0x80) {
            if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'))
                return true;
            continue;
        }
        if (c.isSurrogate() || c.isLetter() || c.toCaseFolded() != c || c.toUpper() != c ||
            c.toLower() != c)
            return true;
    }
    return false;
}

bool sameText(QStringView a, QStringView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

namespace {

// Qt's case-blind comparison folds unit by unit. A surrogate folds only together with its
// partner, into a character no surrogate-free needle holds, so here it stays itself and
// never matches.
char32_t foldUnit(char16_t u)
{
    if (u < 0x80)
        return u >= u'A' && u <= u'Z' ? char32_t(u + (u'a' - u'A')) : char32_t(u);
    if (QChar::isSurrogate(u))
        return u;
    return QChar::toCaseFolded(char32_t(u));
}

template <bool Fold> char32_t unitOf(char16_t u)
{
    if constexpr (Fold)
        return foldUnit(u);
    else
        return u;
}

bool hasSurrogate(QStringView text)
{
    for (QChar c : text) {
        if (c.isSurrogate())
            return true;
    }
    return false;
}

} // namespace

TextSearcher::TextSearcher(QStringView needle)
    : m_needle(needle)
{
    if (needle.isEmpty())
        return;
    const bool fold = needsCaseFolding(needle);
    if (fold && hasSurrogate(needle)) {
        m_mode = Mode::QtFallback;
        return;
    }
    if (needle.size() == 1) {
        const char16_t c = needle[0].unicode();
        m_unitA = m_unitB = c;
        if (!fold) {
            m_mode = Mode::ExactUnit;
            return;
        }
        m_mode = Mode::FoldedUnit;
        m_folded = foldUnit(c);
        if (m_folded < 0x80) {
            // The ASCII units with this folding; other units are folded one by one.
            m_unitA = char16_t(m_folded);
            m_unitB = m_folded >= u'a' && m_folded <= u'z' ? char16_t(m_folded - (u'a' - u'A'))
                                                           : char16_t(m_folded);
        }
        return;
    }
    m_mode = fold ? Mode::Folded : Mode::Exact;
    const qsizetype m = needle.size();
    m_units.reserve(std::size_t(m));
    for (QChar c : needle)
        m_units.push_back(fold ? foldUnit(c.unicode()) : char32_t(c.unicode()));
    // Horspool: how far the window may move when its last unit has this low byte. Units
    // that share a low byte share an entry, which only makes the move shorter.
    m_skip.fill(std::uint8_t(std::min<qsizetype>(m, 255)));
    for (qsizetype k = 0; k + 1 < m; ++k)
        m_skip[m_units[std::size_t(k)] & 0xff] = std::uint8_t(std::min<qsizetype>(m - 1 - k, 255));
}

qsizetype TextSearcher::find(QStringView haystack, qsizetype from) const
{
    if (from < 0 || from > haystack.size())
        return -1;
    switch (m_mode) {
    case Mode::Empty:
        return from;
    case Mode::ExactUnit:
        return findExactUnit(haystack, from);
    case Mode::FoldedUnit:
        return findFoldedUnit(haystack, from);
    case Mode::Exact:
        return findUnits<false>(haystack, from);
    case Mode::Folded:
        return findUnits<true>(haystack, from);
    case Mode::QtFallback:
        return m_needle.size() == 1 ? haystack.indexOf(m_needle[0], from, Qt::CaseInsensitive)
                                    : haystack.indexOf(m_needle, from, Qt::CaseInsensitive);
    }
    return -1;
}

qsizetype TextSearcher::findExactUnit(QStringView haystack, qsizetype from) const
{
    // Values are short: a plain loop meets the next delimiter before a vectorised search
    // has started. Long runs go to Qt's vectorised search.
    const char16_t* s = haystack.utf16();
    const qsizetype near = std::min(haystack.size(), from + 16);
    qsizetype p = from;
    for (; p < near; ++p) {
        if (s[p] == m_unitA)
            return p;
    }
    if (p >= haystack.size())
        return -1;
    return haystack.indexOf(QChar(m_unitA), p);
}

qsizetype TextSearcher::findFoldedUnit(QStringView haystack, qsizetype from) const
{
    const char16_t* s = haystack.utf16();
    const qsizetype n = haystack.size();
    for (qsizetype p = from; p < n; ++p) {
        const char16_t u = s[p];
        if (u == m_unitA || u == m_unitB || (u >= 0x80 && foldUnit(u) == m_folded))
            return p;
    }
    return -1;
}

template <bool Fold> qsizetype TextSearcher::findUnits(QStringView haystack, qsizetype from) const
{
    const char16_t* s = haystack.utf16();
    const qsizetype n = haystack.size();
    const qsizetype m = qsizetype(m_units.size());
    const char32_t last = m_units.back();
    for (qsizetype p = from; p + m <= n;) {
        const char32_t u = unitOf<Fold>(s[p + m - 1]);
        if (u == last) {
            qsizetype k = 0;
            while (k + 1 < m && unitOf<Fold>(s[p + k]) == m_units[std::size_t(k)])
                ++k;
            if (k + 1 == m)
                return p;
        }
        p += m_skip[u & 0xff];
    }
    return -1;
}

qsizetype findText(QStringView haystack, QStringView needle, qsizetype from)
{
    return TextSearcher(needle).find(haystack, from);
}

void replaceText(QString& text, QStringView find, QStringView replacement)
{
    if (find.isEmpty())
        return;
    const TextSearcher searcher(find);
    if (searcher.isExactUnit() && replacement.size() == 1) {
        // One unit for another: the text keeps its length, so change the units in place.
        const char16_t from = find[0].unicode();
        const char16_t to = replacement[0].unicode();
        if (!text.contains(QChar(from)))
            return;
        char16_t* d = reinterpret_cast<char16_t*>(text.data());
        const qsizetype n = text.size();
        for (qsizetype i = 0; i < n; ++i)
            d[i] = d[i] == from ? to : d[i];
        return;
    }
    // Every occurrence first, then one output text of the right size, written once.
    const QStringView in(text);
    std::vector<qsizetype> found;
    for (qsizetype at = searcher.find(in, 0); at >= 0; at = searcher.find(in, at + find.size()))
        found.push_back(at);
    if (found.empty())
        return;
    QString out(text.size() + qsizetype(found.size()) * (replacement.size() - find.size()),
                Qt::Uninitialized);
    char16_t* d = reinterpret_cast<char16_t*>(out.data());
    const char16_t* s = in.utf16();
    const char16_t* r = replacement.utf16();
    qsizetype done = 0;
    const auto copy = [&d](const char16_t* from, qsizetype count) {
        if (count > 0)
            std::memcpy(d, from, std::size_t(count) * sizeof(char16_t));
        d += count;
    };
    for (const qsizetype at : found) {
        copy(s + done, at - done);
        copy(r, replacement.size());
        done = at + find.size();
    }
    copy(s + done, in.size() - done);
    text = std::move(out);
}

std::vector<TextPiece> splitText(QStringView text, QStringView delimiter)
{
    std::vector<TextPiece> pieces;
    splitText(text, delimiter, pieces);
    return pieces;
}

void splitText(QStringView text, QStringView delimiter, std::vector<TextPiece>& pieces)
{
    if (text.isEmpty()) {
        pieces.clear();
        return;
    }
    if (delimiter.isEmpty()) {
        pieces.assign(1, {0, text.size()});
        return;
    }
    const TextSearcher searcher(delimiter);
    qsizetype start = 0;
    if (searcher.isExactUnit()) {
        // Counted first, so that the pieces are stored once, not moved as they grow; written
        // through a pointer of its own, which the compiler keeps in a register. Every piece is
        // written, so the room of the pieces before is not cleared first.
        const char16_t unit = delimiter[0].unicode();
        pieces.resize(std::size_t(unitscan::countUnit(text, unit)) + 1);
        TextPiece* out = pieces.data();
        unitscan::forEachUnit(text, unit, [&](qsizetype at) {
            *out++ = {start, at - start};
            start = at + 1;
        });
        *out = {start, text.size() - start};
        return;
    }
    pieces.clear();
    for (qsizetype at; (at = searcher.find(text, start)) >= 0;) {
        pieces.push_back({start, at - start});
        start = at + delimiter.size();
    }
    pieces.push_back({start, text.size() - start});
}

} // namespace quenlar
