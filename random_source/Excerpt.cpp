// SPDX-License-Identifier: GPL-3.0-or-later
#include "random_source/Excerpt.h"

#include "random_source/Error.h"

#include <QChar>

namespace quenlar {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// A backslash is escaped too, so every backslash in an excerpt begins a \xNN escape and escapes
// can be told from text.
bool shownAsItIs(char32_t c)
{
    if (c == u'\\' || c == kReplacement)
        return false;
    // Only these categories and the two characters above are escaped; letters, digits,
    // punctuation, symbols and spaces of every script are shown.
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return false;
    default:
        return true;
    }
}

void appendEscaped(QString& out, unsigned char byte)
{
    static const char digits[] = "0123456789ABCDEF";
    out += QLatin1String("\\x");
    // Two upper-case hex digits, high nibble first: byte 0x1B gives \x1B.
    out += QLatin1Char(digits[byte >> 4]);
    out += QLatin1Char(digits[byte & 15]);
}

// The UTF-8 bytes of c, a lone surrogate encoded like any other code point.
void appendEscapedCodePoint(QString& out, char32_t c)
{
    // U+2028 takes the three-byte branch: 0xE0 | 2, 0x80 | 0, 0x80 | 0x28, giving \xE2\x80\xA8.
    if (c < 0x80) {
        appendEscaped(out, static_cast<unsigned char>(c));
    } else if (c < 0x800) {
        appendEscaped(out, static_cast<unsigned char>(0xC0 | (c >> 6)));
        appendEscaped(out, static_cast<unsigned char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        appendEscaped(out, static_cast<unsigned char>(0xE0 | (c >> 12)));
        appendEscaped(out, static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F)));
        appendEscaped(out, static_cast<unsigned char>(0x80 | (c & 0x3F)));
    } else {
        appendEscaped(out, static_cast<unsigned char>(0xF0 | (c >> 18)));
        appendEscaped(out, static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F)));
        appendEscaped(out, static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F)));
        appendEscaped(out, static_cast<unsigned char>(0x80 | (c & 0x3F)));
    }
}

void appendCodePoint(QString& out, char32_t c)
{
    if (shownAsItIs(c))
        out += QStringView(QChar::fromUcs4(c));
    else
        appendEscapedCodePoint(out, c);
}

// The length of the valid UTF-8 sequence at the start of bytes and its code point; 0 when
// the first byte starts none.
int utf8Sequence(QByteArrayView bytes, char32_t& c)
{
    const auto at = [&](qsizetype i) { return static_cast<unsigned char>(bytes[i]); };
    // The caller passes at least one byte; C0, C1 and F5 to FF start no sequence.
    const unsigned char lead = at(0);
    int length = 0;
    char32_t least = 0;
    if (lead < 0x80) {
        c = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        c = lead & 0x1F;
        least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        c = lead & 0x0F;
        least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        c = lead & 0x07;
        least = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end starts none, so its lead byte is escaped and the bytes after
    // it are read one by one.
    if (bytes.size() < length)
        return 0;
    for (int i = 1; i < length; ++i) {
        if ((at(i) & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (at(i) & 0x3F);
    }
    // Overlong forms, E0 80 80 for 0 among them, code points past U+10FFFF and surrogates are
    // refused.
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    return length;
}

} // namespace

QString escapedExcerpt(QStringView text, qsizetype limit)
{
    QString out;
    qsizetype shown = 0;
    // shown counts code points, a surrogate pair as one. The cut mark is added only when
    // characters remain after limit of them, and a negative limit never cuts.
    for (qsizetype i = 0; i < text.size(); ++shown) {
        if (shown == limit)
            return out + QChar(kExcerptCut);
        const QChar unit = text[i];
        char32_t c = unit.unicode();
        ++i;
        // A high surrogate with no low one after it, and a lone low one, go out as the UTF-8 bytes
        // of the surrogate itself.
        if (unit.isHighSurrogate() && i < text.size() && text[i].isLowSurrogate())
            c = QChar::surrogateToUcs4(unit, text[i++]);
        appendCodePoint(out, c);
    }
    return out;
}

QString escapedExcerpt(QByteArrayView bytes, qsizetype limit)
{
    QString out;
    qsizetype shown = 0;
    for (qsizetype i = 0; i < bytes.size(); ++shown) {
        if (shown == limit)
            return out + QChar(kExcerptCut);
        char32_t c = 0;
        const int length = utf8Sequence(bytes.sliced(i), c);
        // Each byte that starts no valid sequence is one escape and counts as one character shown.
        if (length == 0) {
            appendEscaped(out, static_cast<unsigned char>(bytes[i]));
            ++i;
            continue;
        }
        appendCodePoint(out, c);
        i += length;
    }
    return out;
}

QString noNumberReason(QStringView value, const QByteArray& reply, const Error& readingError)
{
    // The reply's bytes replace the reading's error only when there are bytes and the value holds
    // U+FFFD; the excerpt shows 24 characters.
    if (reply.isEmpty() || !value.contains(QChar(kReplacement)))
        return readingError.message();
    return QStringLiteral("the reply is no text and holds no number; its first bytes are \"%1\"")
        .arg(escapedExcerpt(QByteArrayView(reply), 24));
}

QString replyExcerpt(QStringView text, QByteArrayView body, qsizetype limit)
{
    // With no bytes, or no U+FFFD, the text itself is shown.
    if (!body.isEmpty() && text.contains(QChar(kReplacement)))
        return escapedExcerpt(body, limit);
    return escapedExcerpt(text, limit);
}

} // namespace quenlar
