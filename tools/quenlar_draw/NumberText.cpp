// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/quenlar_draw/NumberText.h"

#include <QString>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace quenlar::draw {

// std::to_chars without a format gives the shortest text that reads back to the same double,
// choosing fixed or scientific by length; the text is not terminated.
char* putShortest(char* out, double value)
{
    return std::to_chars(out, out + kNumberTextSize, value).ptr;
}

std::string shortestText(double value)
{
    char buffer[kNumberTextSize];
    return std::string(buffer, putShortest(buffer, value));
}

char* putInteger(char* out, std::int64_t value)
{
    return std::to_chars(out, out + kNumberTextSize, value).ptr;
}

// Below 1e15 in magnitude the value is truncated toward zero and written as digits (123.9 gives
// "123", -2.5 gives "-2"); from 1e15 up the shortest text is used, so 1e15 gives "1e+15".
char* putWhole(char* out, double value)
{
    if (std::fabs(value) < 1e15)
        return putInteger(out, static_cast<std::int64_t>(value));
    return putShortest(out, value);
}

std::string wholeText(double value)
{
    char buffer[kNumberTextSize];
    return std::string(buffer, putWhole(buffer, value));
}

// Follows the JSON number grammar: an optional minus, then either a single 0 or digits not
// starting with 0, an optional fraction with at least one digit, and an optional exponent; "",
// "-", "1." and "01" are all refused.
bool isJsonNumber(QStringView text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    const auto digit = [&](qsizetype k) { return k < n && text[k] >= u'0' && text[k] <= u'9'; };
    if (i < n && text[i] == u'-')
        ++i;
    if (!digit(i))
        return false;
    // A leading zero takes no more digits, so "012" stops at the 1 and fails the final check.
    if (text[i] == u'0')
        ++i;
    else
        while (digit(i))
            ++i;
    if (i < n && text[i] == u'.') {
        if (!digit(++i))
            return false;
        while (digit(i))
            ++i;
    }
    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
        ++i;
        if (i < n && (text[i] == u'+' || text[i] == u'-'))
            ++i;
        if (!digit(i))
            return false;
        while (digit(i))
            ++i;
    }
    return i == n;
}

std::string jsonString(QStringView text)
{
    std::string out = "\"";
    for (const char c : text.toUtf8()) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    return out + '"';
}

// Inside quotes each quote is doubled: a"b,c becomes "a""b,c".
std::string csvField(QStringView text)
{
    const QByteArray utf8 = text.toUtf8();
    if (!utf8.contains(',') && !utf8.contains('"') && !utf8.contains('\n') && !utf8.contains('\r'))
        return utf8.toStdString();
    std::string out = "\"";
    for (const char c : utf8) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + '"';
}

} // namespace quenlar::draw
