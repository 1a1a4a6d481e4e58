// SPDX-License-Identifier: GPL-3.0-or-later
// Reading replies: hex-coded settings, replacement rules and the cut of a text reply.
#include "random_source/clsTrueRnd.h"

#include "platform/AnsiCodePage.h"
#include "random_source/Conversions.h"
#include "random_source/Error.h"
#include "random_source/HexText.h"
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
    return -1;
}

QString shown(const QString& text)
{
    return u'"' + (text.size() > 60 ? text.left(60) + QStringLiteral("...") : text) + u'"';
}

// Reads a position for a cut by positions: above 0 it replaces the default.
void readPosition(const QString& text, const char* which, qsizetype& position)
{
    try {
        const double value = strictNumber(text);
        if (value > 0)
            position = toWholeInt32(value);
    } catch (const Error& e) {
        throw Error(e.kind(), QStringLiteral("the %1 position of the reply: %2")
                                  .arg(QLatin1String(which), e.message()));
    }
}

} // namespace

QString hexDecode(const QString& text)
{
    const qsizetype length = text.size();
    // L = 3m gives m characters, 3m+1 gives m, 3m+2 gives m+1.
    const qsizetype size = length / 3 + (length % 3 == 2 ? 1 : 0);
    QString result(size, u' ');
    for (qsizetype p = 0; p < length; p += 3) {
        int code = 0;
        for (qsizetype i = p + 1; i <= p + 2 && i < length; ++i) {
            const int digit = hexValue(text[i]);
            if (digit < 0)
                break;
            code = code * 16 + digit;
        }
        const qsizetype position = p / 3;
        if (position >= size)
            throw Error(ErrorKind::InvalidArgument,
                        QStringLiteral("the hex-coded text %1 ends in a group without digits: "
                                       "its length %2 is one more than a multiple of three")
                            .arg(shown(text))
                            .arg(length));
        result[position] = QChar(ansiToUnicode(static_cast<unsigned char>(code)));
    }
    return result;
}

void applyReplacements(QString& text, const QString& rules)
{
    if (rules.isEmpty())
        return;
    const auto ruleTexts = splitText(rules, u";");
    for (std::size_t k = 0; k < ruleTexts.size(); ++k) {
        const QStringView rule = QStringView(rules).mid(ruleTexts[k].start, ruleTexts[k].length);
        if (rule.isEmpty())
            throw Error(ErrorKind::SubscriptOutOfRange,
                        QStringLiteral("rule %1 of the replacement rules %2 is empty")
                            .arg(k + 1)
                            .arg(shown(rules)));
        const qsizetype equals = rule.indexOf(u'=');
        const QString find = hexDecode((equals < 0 ? rule : rule.left(equals)).toString());
        if (equals < 0)
            throw Error(ErrorKind::SubscriptOutOfRange,
                        QStringLiteral("rule %1 of the replacement rules %2 has no \"=\"")
                            .arg(k + 1)
                            .arg(shown(rules)));
        const QString replacement = hexDecode(rule.mid(equals + 1).toString());
        replaceText(text, find, replacement);
    }
}

QString clsTrueRnd::HexDecode(const QString& text)
{
    return hexDecode(text);
}

void clsTrueRnd::ApplyReplacements(QString& text, const QString& rules)
{
    applyReplacements(text, rules);
}

void clsTrueRnd::TakeReply()
{
    const ServiceInfo& record = currentRecord();
    if (record.Method == 2) {
        vBuffer = RawBuffer(oHttp->responseBody());
        nBufferPos = 0;
    } else {
        ReadResponse(oHttp->responseText());
    }
    if (m_batchObserver)
        m_batchObserver(vBuffer);
    oHttp = newRequest();
}

void clsTrueRnd::ReadResponse(const QString& text)
{
    const ServiceInfo& record = currentRecord();
    const qsizetype length = text.size();
    // Positions count from 1; the cut runs from start to end - 1.
    qsizetype start = 1;
    qsizetype end = length;

    if (record.Method == 0) {
        if (!record.BeginMark.isEmpty()) {
            const qsizetype at = findText(text, record.BeginMark);
            if (at < 0)
                // Almost always a service's error page or throttle notice.
                throw Error(ErrorKind::InvalidArgument,
                            QStringLiteral("the begin marker %1 was not found in the reply %2")
                                .arg(shown(record.BeginMark), shown(text)));
            start = at + 1 + record.BeginMark.size();
        }
        if (record.EndMark.isEmpty()) {
            end = start; // also when the begin marker ends the text: the empty cut
        } else {
            const qsizetype at = findText(text, record.EndMark, start - 1);
            end = at < 0 ? 0 : at + 1;
        }
    } else if (record.Method == 1) {
        readPosition(record.BeginMark, "start", start);
        readPosition(record.EndMark, "end", end);
    }

    if (start < 1)
        throw Error(ErrorKind::InvalidArgument,
                    QStringLiteral("the cut of the reply starts at %1, before its first character")
                        .arg(start));
    if (end < start)
        throw Error(ErrorKind::InvalidArgument,
                    record.Method == 0 && end == 0
                        ? QStringLiteral("the end marker %1 was not found in the reply %2")
                              .arg(shown(record.EndMark), shown(text))
                        : QStringLiteral("the cut of the reply ends at %1, before its start %2")
                              .arg(end)
                              .arg(start));

    // The cut stays a view into the reply: only rules that change it make a copy.
    QStringView cut =
        start > length ? QStringView() : QStringView(text).mid(start - 1, end - start);
    if (record.Trim) {
        while (!cut.isEmpty() && cut.front() == u' ')
            cut = cut.mid(1);
        while (!cut.isEmpty() && cut.back() == u' ')
            cut.chop(1);
    }
    TextValues values;
    QStringView cleaned = cut;
    if (record.Replace.isEmpty()) {
        values.text = text; // shares the reply's characters, which the cut views
    } else {
        values.text = cut.toString();
        ApplyReplacements(values.text, record.Replace);
        cleaned = values.text;
    }
    const QString delimiter = HexDecode(record.Delimiter);

    if (delimiter.size() == 1 && TextSearcher(delimiter).isExactUnit()) {
        // The usual reply: one pass finds the pieces and reads them.
        m_readNumber.splitAndReadAllOrNaN(values.text, cleaned, delimiter[0].unicode(),
                                          values.pieces, values.numbers);
    } else {
        values.pieces = splitText(cleaned, delimiter);
        const qsizetype offset = cleaned.isEmpty() ? 0 : cleaned.data() - values.text.constData();
        if (offset != 0) {
            for (TextPiece& piece : values.pieces)
                piece.start += offset;
        }
        values.numbers = m_readNumber.readAllOrNaN(values.text, values.pieces);
    }
    vBuffer = RawBuffer(std::move(values));
    nBufferPos = 0;
}

} // namespace quenlar
