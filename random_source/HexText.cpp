// SPDX-License-Identifier: GPL-3.0-or-later
#include "random_source/HexText.h"

#include "platform/AnsiCodePage.h"
#include "random_source/Error.h"
#include "random_source/Excerpt.h"
#include "random_source/TextCompare.h"

namespace quenlar {

namespace {

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    // Any non-hex character gives -1, which ends the digits of a group.
    return -1;
}

} // namespace

QString shownText(const QString& text)
{
    return u'"' + escapedExcerpt(text, 60) + u'"';
}

QString hexDecode(const QString& text)
{
    const qsizetype length = text.size();
    // L = 3m gives m characters, 3m+1 gives m, 3m+2 gives m+1.
    const qsizetype size = length / 3 + (length % 3 == 2 ? 1 : 0);
    QString result(size, u' ');
    for (qsizetype p = 0; p < length; p += 3) {
        int code = 0;
        // The lead character of each group is skipped; up to two digits follow, and the first
        // non-digit ends the group early, so a digit followed by "g" gives just that digit's
        // value. Digits 4 and 1 give 4 * 16 + 1 = 65.
        for (qsizetype i = p + 1; i <= p + 2 && i < length; ++i) {
            const int digit = hexValue(text[i]);
            if (digit < 0)
                break;
            code = code * 16 + digit;
        }
        const qsizetype position = p / 3;
        // Only a group that starts at the last character, when the length is one more than a
        // multiple of three, lands past the result's size.
        if (position >= size)
            throw Error(ErrorKind::InvalidArgument,
                        QStringLiteral("the hex-coded text %1 ends in a group without digits: "
                                       "its length %2 is one more than a multiple of three")
                            .arg(shownText(text))
                            .arg(length));
        result[position] = QChar(ansiToUnicode(static_cast<unsigned char>(code)));
    }
    return result;
}

void applyReplacements(QString& text, const QString& rules, const RuleApplied& applied)
{
    if (rules.isEmpty())
        return;
    // Each piece records its start and length within rules, so each rule is viewed in place
    // without copying.
    const auto ruleTexts = splitText(rules, u";");
    for (std::size_t k = 0; k < ruleTexts.size(); ++k) {
        const QStringView rule = QStringView(rules).mid(ruleTexts[k].start, ruleTexts[k].length);
        // A doubled or trailing ";" produces an empty rule.
        if (rule.isEmpty())
            throw Error(ErrorKind::SubscriptOutOfRange,
                        QStringLiteral("rule %1 of the replacement rules %2 is empty")
                            .arg(k + 1)
                            .arg(shownText(rules)));
        const qsizetype equals = rule.indexOf(u'=');
        // The find part is decoded before the "=" check, so a rule without "=" that also fails to
        // decode raises hexDecode's InvalidArgument first.
        const QString find = hexDecode((equals < 0 ? rule : rule.left(equals)).toString());
        if (equals < 0)
            throw Error(ErrorKind::SubscriptOutOfRange,
                        QStringLiteral("rule %1 of the replacement rules %2 has no \"=\"")
                            .arg(k + 1)
                            .arg(shownText(rules)));
        const QString replacement = hexDecode(rule.mid(equals + 1).toString());
        // Rules act on the text as earlier rules left it, so their order matters.
        replaceText(text, find, replacement);
        if (applied)
            applied(k + 1, rule, text);
    }
}

} // namespace quenlar
