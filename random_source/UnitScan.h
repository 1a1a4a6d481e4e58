// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Scans of UTF-16 text for one unit, 16 units at a time where SSE2 is there, so that short
// values cost no branch each. Shared by the text search and the number reader.

#include <QStringView>

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quenlar::unitscan {

#if defined(__SSE2__)
// One bit for each of the 16 units at s that equals the wanted unit.
inline unsigned matchMask(const char16_t* s, __m128i wanted)
{
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 8));
    return unsigned(_mm_movemask_epi8(
        _mm_packs_epi16(_mm_cmpeq_epi16(low, wanted), _mm_cmpeq_epi16(high, wanted))));
}

// One bit for each of the 16 units at s that is an ASCII digit.
inline unsigned digitMask(const char16_t* s)
{
    // u - '0' below 10, compared as signed after moving 0 to the bottom of the range.
    const __m128i shift = _mm_set1_epi16(static_cast<short>(0x8000 - u'0'));
    const __m128i limit = _mm_set1_epi16(static_cast<short>(-0x8000 + 10));
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 8));
    return unsigned(
        _mm_movemask_epi8(_mm_packs_epi16(_mm_cmplt_epi16(_mm_add_epi16(low, shift), limit),
                                          _mm_cmplt_epi16(_mm_add_epi16(high, shift), limit))));
}

// The same two masks for the 64 units at s: one bit a unit, the first unit lowest.
inline std::uint64_t matchMask64(const char16_t* s, __m128i wanted)
{
    return std::uint64_t(matchMask(s, wanted)) | std::uint64_t(matchMask(s + 16, wanted)) << 16 |
           std::uint64_t(matchMask(s + 32, wanted)) << 32 |
           std::uint64_t(matchMask(s + 48, wanted)) << 48;
}

inline std::uint64_t digitMask64(const char16_t* s)
{
    return std::uint64_t(digitMask(s)) | std::uint64_t(digitMask(s + 16)) << 16 |
           std::uint64_t(digitMask(s + 32)) << 32 | std::uint64_t(digitMask(s + 48)) << 48;
}
#endif

// Calls found(i) for every index i of text that holds the unit, in order, in one pass.
template <typename Found> void forEachUnit(QStringView text, char16_t unit, Found found)
{
    const char16_t* s = text.utf16();
    const qsizetype n = text.size();
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi16(static_cast<short>(unit));
    for (; i + 16 <= n; i += 16) {
        for (unsigned mask = matchMask(s + i, wanted); mask != 0; mask &= mask - 1)
            found(i + __builtin_ctz(mask));
    }
#endif
    for (; i < n; ++i) {
        if (s[i] == unit)
            found(i);
    }
}

qsizetype countUnit(QStringView text, char16_t unit);

} // namespace quenlar::unitscan
