// SPDX-License-Identifier: GPL-3.0-or-later
#include "random_source/Conversions.h"

#include "random_source/Error.h"
#include "random_source/Excerpt.h"
#include "random_source/UnitScan.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace quenlar {

namespace {

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

QString quoted(QStringView text)
{
    return u'"' + escapedExcerpt(text, 40) + u'"';
}

// Whether a decimal text that does not fit a double is too large rather than too small.
bool tooLarge(const char* first, const char* last)
{
    const char* e = std::find_if(first, last, [](char c) { return c == 'e' || c == 'E'; });
    long exponent = 0;
    if (e != last) {
        const char* digits = e + 1 + (e + 1 != last && e[1] == '+');
        if (std::from_chars(digits, last, exponent).ec == std::errc::result_out_of_range)
            exponent = *digits == '-' ? -1000000 : 1000000;
    }
    const char* point = std::find(first, e, '.');
    const char* lead = std::find_if(first, e, [](char c) { return c >= '1' && c <= '9'; });
    if (lead == e)
        return false;
    const long leadExponent = lead < point ? long(point - lead) - 1 : -long(lead - point);
    return leadExponent + exponent > 0;
}

// from_chars on ASCII text already checked to be a plain number.
double parseAscii(const char* first, const char* last, QStringView original)
{
    double value = 0;
    auto [end, ec] = std::from_chars(first, last, value);
    if (ec == std::errc::result_out_of_range && end == last) {
        const bool negative = *first == '-';
        if (tooLarge(first + negative, last))
            throw Error(ErrorKind::Overflow,
                        QStringLiteral("the number %1 is beyond the range of a double")
                            .arg(quoted(original)));
        return negative ? -0.0 : 0.0;
    }
    if (ec != std::errc() || end != last)
        throw Error(ErrorKind::TypeMismatch,
                    QStringLiteral("%1 is not a number").arg(quoted(original)));
    return value;
}

} // namespace

double leadingNumber(QStringView text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && isBlank(text[i]))
        ++i;
    const qsizetype begin = i;
    if (i < n && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    qsizetype digits = 0;
    while (i < n && isDigit(text[i]))
        ++i, ++digits;
    if (i < n && text[i] == u'.') {
        ++i;
        while (i < n && isDigit(text[i]))
            ++i, ++digits;
    }
    if (digits == 0)
        return 0.0;
    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
        qsizetype j = i + 1;
        if (j < n && (text[j] == u'+' || text[j] == u'-'))
            ++j;
        if (j < n && isDigit(text[j])) {
            while (j < n && isDigit(text[j]))
                ++j;
            i = j;
        }
    }
    QByteArray ascii = text.mid(begin, i - begin).toLatin1();
    const char* first = ascii.constData();
    if (*first == '+')
        ++first; // from_chars takes no plus sign
    return parseAscii(first, ascii.constData() + ascii.size(), text);
}

double strictNumber(QStringView text, const QLocale& locale)
{
    return StrictNumberReader(locale)(text);
}

StrictNumberReader::StrictNumberReader(const QLocale& locale)
    : m_locale(locale)
{
    const QString point = locale.decimalPoint();
    if (point.size() == 1)
        m_point = point[0];
}

const QString& StrictNumberReader::characters() const
{
    // Worked out when a text first needs it: most readers never meet such a text.
    if (m_characters.isEmpty())
        m_characters = m_locale.decimalPoint() + m_locale.groupSeparator() +
                       m_locale.positiveSign() + m_locale.negativeSign() +
                       m_locale.exponential().toLower() + m_locale.exponential().toUpper() +
                       QStringLiteral("+-eE");
    return m_characters;
}

double StrictNumberReader::operator()(QStringView text) const
{
    QStringView t = text;
    while (!t.isEmpty() && (t.front() == u' ' || t.front() == u'\t'))
        t = t.mid(1);
    while (!t.isEmpty() && (t.back() == u' ' || t.back() == u'\t'))
        t.chop(1);
    if (t.isEmpty())
        throw Error(ErrorKind::TypeMismatch,
                    QStringLiteral("%1 is not a number").arg(quoted(text)));

    // Fast path for plain decimal text: [sign] digits [point digits].
    if (t.size() < 64) {
        std::array<char, 64> buf{};
        std::size_t len = 0;
        qsizetype i = 0;
        if (t[0] == u'-')
            buf[len++] = '-', ++i;
        else if (t[0] == u'+')
            ++i;
        bool plain = i < t.size();
        bool seenPoint = false;
        qsizetype digits = 0;
        for (; plain && i < t.size(); ++i) {
            const QChar c = t[i];
            if (isDigit(c)) {
                buf[len++] = char(c.unicode());
                ++digits;
            } else if (c == m_point && !m_point.isNull() && !seenPoint) {
                buf[len++] = '.';
                seenPoint = true;
            } else {
                plain = false;
            }
        }
        if (plain && digits > 0) {
            if (buf[len - 1] == '.')
                --len; // "2." is 2, but from_chars stops at the point
            return parseAscii(buf.data(), buf.data() + len, text);
        }
    }
    return slowPath(t, text);
}

double StrictNumberReader::readOrNaN(QStringView text) const
{
    // Whole numbers of up to 15 digits are exact in a double, which is what from_chars
    // gives for them too; "-0" stays -0.
    const qsizetype n = text.size();
    const qsizetype digitsFrom = n > 0 && (text[0] == u'-' || text[0] == u'+') ? 1 : 0;
    if (n > digitsFrom && n - digitsFrom <= 15) {
        std::int64_t value = 0;
        qsizetype i = digitsFrom;
        for (; i < n && isDigit(text[i]); ++i)
            value = value * 10 + (text[i].unicode() - u'0');
        if (i == n)
            return text[0] == u'-' ? -double(value) : double(value);
    }
    try {
        return (*this)(text);
    } catch (const Error&) {
        return std::numeric_limits<double>::quiet_NaN();
    }
}

namespace {

// A piece of up to four digits that ends at least four units into the text, read in one
// step with no branch that depends on its length: the four units that end it, those before
// it taken as '0'. Negative when it is not such a piece.
double shortDigits(const char16_t* text, qsizetype start, qsizetype length)
{
    const qsizetype end = start + length;
    if constexpr (std::endian::native == std::endian::little) {
        if (length >= 1 && length <= 4 && end >= 4) {
            std::uint64_t units = 0;
            std::memcpy(&units, text + end - 4, sizeof units);
            const std::uint64_t piece = ~std::uint64_t{0} << (16 * (4 - length));
            units = (units & piece) | (0x0030'0030'0030'0030ULL & ~piece);
            const bool digits = (units & 0xFFF0'FFF0'FFF0'FFF0ULL) == 0x0030'0030'0030'0030ULL &&
                                (((units & 0x000F'000F'000F'000FULL) + 0x0006'0006'0006'0006ULL) &
                                 0x0010'0010'0010'0010ULL) == 0;
            if (digits) {
                const std::uint64_t d = units & 0x000F'000F'000F'000FULL;
                return double((d & 0xF) * 1000 + ((d >> 16) & 0xF) * 100 + ((d >> 32) & 0xF) * 10 +
                              (d >> 48));
            }
        }
    }
    return -1;
}

// The number of a piece of one to four units, all of them digits, that ends at least four
// units into the text: the digits are the low halves of the units, and the units before
// the piece are masked away.
double knownDigits(const char16_t* text, qsizetype end, qsizetype length)
{
    // By length: the low halves of the last `length` of four units.
    static constexpr std::uint64_t digitsOf[5] = {
        0, 0x000F'0000'0000'0000ULL, 0x000F'000F'0000'0000ULL, 0x000F'000F'000F'0000ULL,
        0x000F'000F'000F'000FULL};
    std::uint64_t units = 0;
    std::memcpy(&units, text + end - 4, sizeof units);
    // Lanes from the low end: thousands, hundreds, tens, ones.
    const std::uint64_t d = units & digitsOf[length];
    // Pairs of lanes: thousands * 10 + hundreds in the lowest, tens * 10 + ones in the third.
    const std::uint64_t pairs = (d * 10 + (d >> 16)) & 0x0000'FFFF'0000'FFFFULL;
    return double(std::uint32_t((pairs * ((100ULL << 32) | 1)) >> 32));
}

} // namespace

void StrictNumberReader::splitAndReadAllOrNaN(QStringView text, QStringView cut, char16_t delimiter,
                                              std::vector<TextPiece>& pieces,
                                              std::vector<double>& numbers) const
{
    if (cut.isEmpty()) {
        pieces.clear();
        numbers.clear();
        return;
    }
    // Every piece and number is written below: the room of a batch before is not cleared.
    const std::size_t count = std::size_t(unitscan::countUnit(cut, delimiter)) + 1;
    pieces.resize(count);
    numbers.resize(count);
    TextPiece* piece = pieces.data();
    double* number = numbers.data();

    const char16_t* units = text.utf16();
    const qsizetype offset = cut.utf16() - units;
    qsizetype start = offset;
    const auto anyPiece = [&](qsizetype end) {
        const qsizetype length = end - start;
        *piece++ = {start, length};
        const double quick = shortDigits(units, start, length);
        *number++ = quick >= 0 ? quick : readOrNaN(text.mid(start, length));
        start = end + 1;
    };

    qsizetype i = 0;
    const qsizetype n = cut.size();
#if defined(__SSE2__)
    // Pieces that start here or later hold only digits and delimiters, as far as scanned;
    // never below 4, so that the four units before a piece's end lie within the text.
    qsizetype cleanFrom = std::max<qsizetype>(offset, 4);
    const char16_t* s = cut.utf16();
    const __m128i wanted = _mm_set1_epi16(static_cast<short>(delimiter));
    // 64 units a step: the loop over a step's delimiters ends unforeseen once a step, not
    // once every few values.
    for (; i + 64 <= n; i += 64) {
        std::uint64_t mask = unitscan::matchMask64(s + i, wanted);
        const std::uint64_t other = ~(unitscan::digitMask64(s + i) | mask);
        if (other != 0 || start < cleanFrom) {
            // Something else than digits, here or in the piece that runs into this step.
            if (other != 0)
                cleanFrom = offset + i + (64 - __builtin_clzll(other));
            for (; mask != 0; mask &= mask - 1)
                anyPiece(offset + i + __builtin_ctzll(mask));
            continue;
        }
        // Every piece that ends here holds only digits.
        for (; mask != 0; mask &= mask - 1) {
            const qsizetype end = offset + i + __builtin_ctzll(mask);
            const qsizetype length = end - start;
            if (std::size_t(length - 1) < 4) {
                *piece++ = {start, length};
                *number++ = knownDigits(units, end, length);
                start = end + 1;
            } else {
                anyPiece(end);
            }
        }
    }
#endif
    for (; i < n; ++i) {
        if (cut[i] == delimiter)
            anyPiece(offset + i);
    }
    anyPiece(offset + n);
}

std::vector<double> StrictNumberReader::readAllOrNaN(QStringView text,
                                                     const std::vector<TextPiece>& pieces) const
{
    std::vector<double> numbers(pieces.size());
    const char16_t* units = text.utf16();
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const TextPiece& p = pieces[i];
        const double quick = shortDigits(units, p.start, p.length);
        numbers[i] = quick >= 0 ? quick : readOrNaN(text.mid(p.start, p.length));
    }
    return numbers;
}

double StrictNumberReader::slowPath(QStringView t, QStringView text) const
{
    // Qt's conversion also takes "nan", "inf" and stops at an embedded NUL: allow only
    // the characters a number of this locale can hold.
    for (QChar c : t) {
        if (!isDigit(c) && !characters().contains(c))
            throw Error(ErrorKind::TypeMismatch,
                        QStringLiteral("%1 is not a number").arg(quoted(text)));
    }
    bool ok = false;
    const double value = m_locale.toDouble(t, &ok);
    if (ok && std::isfinite(value))
        return value;
    if (std::isinf(value))
        throw Error(
            ErrorKind::Overflow,
            QStringLiteral("the number %1 is beyond the range of a double").arg(quoted(text)));
    throw Error(ErrorKind::TypeMismatch, QStringLiteral("%1 is not a number").arg(quoted(text)));
}

std::int32_t toWholeInt32(double value)
{
    // nearbyint rounds halves to even under the default rounding mode.
    const double whole = std::nearbyint(value);
    if (!(whole >= -2147483648.0 && whole <= 2147483647.0))
        throw Error(ErrorKind::Overflow, QStringLiteral("%1 does not fit a 32-bit signed integer")
                                             .arg(QString::number(value, 'g', 17)));
    return static_cast<std::int32_t>(whole);
}

void arithmeticOverflow(const char* op, std::int32_t a, std::int32_t b)
{
    throw Error(ErrorKind::Overflow, QStringLiteral("%1 %2 %3 does not fit a 32-bit signed integer")
                                         .arg(a)
                                         .arg(QLatin1String(op))
                                         .arg(b));
}

QString numberText(double value, const QLocale& locale)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-Inf") : QStringLiteral("Inf");
    if (value == std::trunc(value) && std::fabs(value) < 1e15)
        return QString::number(static_cast<qint64>(value)); // also turns -0 into "0"
    std::array<char, 48> buf{};
    std::snprintf(buf.data(), buf.size(), "%.15G", value);
    QString text = QString::fromLatin1(buf.data());
    text.replace(u'.', locale.decimalPoint());
    return text;
}

} // namespace quenlar
