// SPDX-License-Identifier: GPL-3.0-or-later
#include "random_source/ReplySignals.h"

#include "random_source/Excerpt.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cmath>

namespace quenlar {

namespace {

// Reads what a reply signals: a refusal, what the service still allows, or how long to wait. A
// signal's text comes from a named header, else from the body between its markers, and
// signalNumber reads the leading number of that text. refusalWords, toldAllowances and askedWait
// each walk the signal list and use only the signals of their own kind. kLongestWaitMs is a day,
// the most that any asked wait becomes.
constexpr double kLongestWaitMs = 24.0 * 60 * 60 * 1000;

bool isJson(const HttpRequest& reply, QStringView text)
{
    if (reply.contentType().contains(QLatin1String("json"), Qt::CaseInsensitive))
        return true;
    const QStringView trimmed = text.trimmed();
    return trimmed.startsWith(u'{') || trimmed.startsWith(u'[');
}

// Where a JSON string that begins at start ends: its first quote that no backslash escapes.
qsizetype jsonStringEnd(QStringView text, qsizetype start)
{
    for (qsizetype i = start; i < text.size(); ++i) {
        // A backslash skips the next character: from start 0 in a\"b" the quote at index 2 is
        // passed and the one at index 4 is returned. The result is -1 when no quote ends the
        // string.
        if (text[i] == u'\\')
            ++i;
        else if (text[i] == u'"')
            return i;
    }
    return -1;
}

// As many characters from start as read as a number, blanks before it skipped.
QStringView leadingNumber(QStringView text, qsizetype start)
{
    while (start < text.size() && text[start].isSpace())
        ++start;
    qsizetype end = start;
    const auto digits = [&] {
        const qsizetype from = end;
        while (end < text.size() && text[end] >= u'0' && text[end] <= u'9')
            ++end;
        return end > from;
    };
    // An optional sign, then digits, then a point and digits, with at least one digit on either
    // side of the point: "-.5" reads, while "-." and "+" read nothing.
    if (end < text.size() && (text[end] == u'-' || text[end] == u'+'))
        ++end;
    bool any = digits();
    if (end < text.size() && text[end] == u'.') {
        ++end;
        any = digits() || any;
    }
    if (!any)
        return {};
    // An exponent is kept only when digits follow it, so " 2e" and "2e+" both read as "2".
    if (end < text.size() && (text[end] == u'e' || text[end] == u'E')) {
        const qsizetype mark = end++;
        if (end < text.size() && (text[end] == u'-' || text[end] == u'+'))
            ++end;
        if (!digits())
            end = mark;
    }
    return text.mid(start, end - start);
}

// The body text of a signal, and whether it is a JSON string's raw contents.
struct BodyText {
    QString text;
    bool jsonString = false;
};

std::optional<BodyText> bodyText(const ReplySignal& signal, const HttpRequest& reply)
{
    const QString body = reply.responseText();
    qsizetype from = 0;
    if (!signal.Marker.isEmpty()) {
        // The marker, when set, only moves the search for the begin marker past it; the text
        // itself starts after the begin marker.
        const qsizetype marker = body.indexOf(signal.Marker);
        if (marker < 0)
            return std::nullopt;
        from = marker + signal.Marker.size();
    }
    const qsizetype begin = body.indexOf(signal.Begin, from);
    if (begin < 0)
        return std::nullopt;
    const qsizetype start = begin + signal.Begin.size();
    if (signal.End.isEmpty()) {
        // Without an end marker an error signal takes the whole rest of the body, while the other
        // kinds take only a leading number and count as absent without one.
        if (signal.Kind == SignalKind::Error)
            return BodyText{body.mid(start)};
        const QStringView number = leadingNumber(body, start);
        if (number.isEmpty())
            return std::nullopt;
        return BodyText{number.toString()};
    }
    // A JSON string may hold an escaped quote before the one that ends it.
    const bool jsonString =
        signal.End == QLatin1String("\"") && signal.Begin.endsWith(u'"') && isJson(reply, body);
    // The escape-aware end is used only when the begin marker ends in a quote, the end marker is a
    // lone quote and the body is taken as JSON.
    const qsizetype end = jsonString ? jsonStringEnd(body, start) : body.indexOf(signal.End, start);
    if (end < 0)
        return std::nullopt;
    return BodyText{body.mid(start, end - start), jsonString};
}

QString unescapedJson(const QString& raw)
{
    // Parsing the raw contents as the one string of a JSON array undoes their escapes, so a\"b
    // becomes a"b. Anything that does not parse back to one string is returned unchanged.
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArrayLiteral("[\"") + raw.toUtf8() + QByteArrayLiteral("\"]"));
    return document.isArray() && document.array().size() == 1 && document.array()[0].isString()
               ? document.array()[0].toString()
               : raw;
}

} // namespace

std::optional<QString> signalText(const ReplySignal& signal, const HttpRequest& reply)
{
    // A named header wins over the body. A header that is absent or blank after trimming means the
    // signal is not in the reply.
    if (!signal.Header.isEmpty()) {
        const QString value = reply.responseHeader(signal.Header).trimmed();
        if (value.isEmpty())
            return std::nullopt;
        return value;
    }
    std::optional<BodyText> found = bodyText(signal, reply);
    if (!found)
        return std::nullopt;
    return found->jsonString ? unescapedJson(found->text) : found->text;
}

std::optional<double> signalNumber(const ReplySignal& signal, const HttpRequest& reply)
{
    const std::optional<QString> text = signalText(signal, reply);
    if (!text)
        return std::nullopt;
    bool isNumber = false;
    // Only the leading number counts, so the text "12 requests" reads as 12.
    const double value = leadingNumber(*text, 0).toDouble(&isNumber);
    if (!isNumber || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<QString> refusalWords(const std::vector<ReplySignal>& signalList,
                                    const HttpRequest& reply)
{
    for (const ReplySignal& signal : signalList) {
        if (signal.Kind != SignalKind::Error)
            continue;
        const QString body = reply.responseText();
        // The first error signal whose marker is in the body decides; later error signals are not
        // looked at.
        const qsizetype marker = body.indexOf(signal.Marker);
        if (marker < 0)
            continue;
        if (std::optional<QString> words = signalText(signal, reply); words && !words->isEmpty())
            return words->simplified();
        // Words where the catalogue did not expect them: the refusal as it came.
        return replyExcerpt(QStringView(body).mid(marker).toString().simplified(),
                            reply.responseBody(), 200);
    }
    return std::nullopt;
}

std::vector<Allowance> toldAllowances(const std::vector<ReplySignal>& signalList,
                                      const HttpRequest& reply, qint64 at)
{
    std::vector<Allowance> told;
    for (const ReplySignal& signal : signalList)
        if (signal.Kind == SignalKind::Left)
            if (const std::optional<double> amount = signalNumber(signal, reply))
                told.push_back({*amount, signal.Unit, at});
    return told;
}

std::optional<std::chrono::milliseconds> askedWait(const std::vector<ReplySignal>& signalList,
                                                   const HttpRequest& reply)
{
    std::optional<std::chrono::milliseconds> longest;
    for (const ReplySignal& signal : signalList) {
        if (signal.Kind != SignalKind::Wait)
            continue;
        const std::optional<double> value = signalNumber(signal, reply);
        if (!value || *value <= 0)
            continue;
        // The unit "s" means seconds, and any other unit is taken as milliseconds. The value is
        // cut to a day before it is rounded up: 1.2 s gives 1200 ms, and 0.3 in milliseconds gives
        // 1 ms.
        const double ms =
            std::min(signal.Unit == QLatin1String("s") ? *value * 1000 : *value, kLongestWaitMs);
        const auto wait = std::chrono::milliseconds(qint64(std::ceil(ms)));
        longest = std::max(longest.value_or(wait), wait);
    }
    return longest;
}

} // namespace quenlar
