// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringView>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstddef>
#include <cstdint>
#include <string>

namespace quenlar::draw {

// Room that the texts of putShortest, putWhole and putInteger always fit in.
inline constexpr std::size_t kNumberTextSize = 32;

// The shortest decimal text that reads back to the same double, with a period whatever the
// locale ("0.5", "0.20784313725490197").
std::string shortestText(double value);
// The same text put at out; returns its end.
char* putShortest(char* out, double value);

// A whole number (the window's truncated product): plain digits below 10^15, as the window
// lists it, otherwise the shortest text.
std::string wholeText(double value);
char* putWhole(char* out, double value);

// The digits of value, a minus sign before them when negative.
char* putInteger(char* out, std::int64_t value);

// putAscii for a text of at most eight units, with eight units readable from its start and
// eight bytes writable at out: a fixed number of steps, without a branch on the length.
inline char* putShortAscii(char* out, QStringView text)
{
    const char16_t* units = text.utf16();
    const qsizetype size = text.size();
#if defined(__SSE2__)
    // One load, one pack, one store; a bit for each byte of the units whose high bits are 0.
    const __m128i wide = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units));
    const __m128i high = _mm_and_si128(wide, _mm_set1_epi16(static_cast<short>(0xFF80)));
    const unsigned ascii =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(wide, wide));
    const unsigned wanted = (1u << (2 * size)) - 1;
    return (ascii & wanted) == wanted ? out + size : nullptr;
#else
    char16_t seen = 0;
    for (qsizetype i = 0; i < 8; ++i) {
        out[i] = char(units[i]);
        seen |= i < size ? units[i] : u'\0';
    }
    return seen < 0x80 ? out + size : nullptr;
#endif
}

// The UTF-16 units of text as bytes at out (room for text.size() bytes); nullptr when one is
// no ASCII character, and what was put there is then no text.
inline char* putAscii(char* out, QStringView text)
{
    // One test after the loop keeps the loop free of branches.
    char16_t seen = 0;
    const char16_t* units = text.utf16();
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        seen |= units[i];
        out[i] = char(units[i]);
    }
    return seen < 0x80 ? out + size : nullptr;
}

// True when the text is a number as JSON writes one ("-12", "0.5", "1e-5").
bool isJsonNumber(QStringView text);

// The text as a JSON string, quoted and escaped.
std::string jsonString(QStringView text);

// The text as one CSV field: quoted only when it holds a comma, a quote or a line break.
std::string csvField(QStringView text);

} // namespace quenlar::draw
