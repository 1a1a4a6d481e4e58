// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "random_source/TextCompare.h"

#include <QLocale>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <vector>

namespace quenlar {

// The number at the start of a text: leading blanks skipped, the period as the
// decimal point whatever the locale, read up to the first character that cannot
// continue it (an exponent only when digits follow). 0 when the text does not begin
// with a number. A number beyond the range of a double raises Overflow.
double leadingNumber(QStringView text);

// The whole text as a number in the given locale: optional sign, blanks around it
// allowed. Anything else ("nan", "inf", text after the number, the empty text, an
// embedded NUL) raises TypeMismatch; a number beyond a double raises Overflow.
double strictNumber(QStringView text, const QLocale& locale = QLocale());

// The strict reading with what it needs of the locale looked up once, for many values. One
// reader serves one thread at a time: it looks part of the locale up on first need.
class StrictNumberReader {
public:
    explicit StrictNumberReader(const QLocale& locale = QLocale());
    double operator()(QStringView text) const;
    // The same reading, NaN where it raises an error (a number read is never NaN): for
    // reading many values ahead of the draws that raise their errors.
    double readOrNaN(QStringView text) const;
    // readOrNaN of every piece of text, in order.
    std::vector<double> readAllOrNaN(QStringView text, const std::vector<TextPiece>& pieces) const;
    // splitText(cut, delimiter) and readAllOrNaN of its pieces in one pass, for a delimiter of
    // one unit that matches only itself (TextSearcher::isExactUnit). The cut lies within text,
    // and the pieces count their starts from text's start.
    void splitAndReadAllOrNaN(QStringView text, QStringView cut, char16_t delimiter,
                              std::vector<TextPiece>& pieces, std::vector<double>& numbers) const;

private:
    double slowPath(QStringView trimmed, QStringView original) const;

    QLocale m_locale;
    QChar m_point; // the decimal point when it is one character, else null
    // What else a number of this locale may hold.
    const QString& characters() const;

    mutable QString m_characters; // empty until characters() first runs
};

// Nearest integer with halves to the even neighbour; Overflow beyond 32 bits signed.
std::int32_t toWholeInt32(double value);

// Raises Overflow for a op b.
[[noreturn]] void arithmeticOverflow(const char* op, std::int32_t a, std::int32_t b);

// 32-bit signed arithmetic that raises Overflow instead of wrapping. Inline: a draw does a few
// of them for every number.
inline std::int32_t checkedAdd(std::int32_t a, std::int32_t b)
{
    std::int32_t r;
    if (__builtin_add_overflow(a, b, &r)) [[unlikely]]
        arithmeticOverflow("+", a, b);
    return r;
}
inline std::int32_t checkedSub(std::int32_t a, std::int32_t b)
{
    std::int32_t r;
    if (__builtin_sub_overflow(a, b, &r)) [[unlikely]]
        arithmeticOverflow("-", a, b);
    return r;
}
inline std::int32_t checkedMul(std::int32_t a, std::int32_t b)
{
    std::int32_t r;
    if (__builtin_mul_overflow(a, b, &r)) [[unlikely]]
        arithmeticOverflow("*", a, b);
    return r;
}

// Decimal text of a number: plain digits for whole numbers below 10^15, otherwise at
// most 15 significant digits with the locale's decimal separator.
QString numberText(double value, const QLocale& locale = QLocale());

} // namespace quenlar
