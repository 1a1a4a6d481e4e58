// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/quenlar_draw/ReplyStages.h"

#include "random_source/Conversions.h"
#include "random_source/EnvironmentSecrets.h"
#include "random_source/Error.h"
#include "random_source/Excerpt.h"
#include "random_source/ReplyReading.h"
#include "random_source/ReplySignals.h"
#include "random_source/RequestPlan.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace quenlar::draw {

namespace {

// These cap the characters shown of any quoted text and the count of values listed in the values
// line.
constexpr qsizetype kShownCharacters = 300;
constexpr qsizetype kShownValues = 10;

// A text on one line: quoted, line breaks and other control characters escaped.
QString visible(QStringView text, qsizetype limit = kShownCharacters)
{
    QString out = QStringLiteral("\"");
    // Only the first limit characters are escaped, and escaping can lengthen the output: a newline
    // becomes the two characters \n.
    for (const QChar c : text.left(limit)) {
        if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c == u'\r')
            out += QStringLiteral("\\r");
        else if (c == u'\t')
            out += QStringLiteral("\\t");
        else if (c == u'\\')
            out += QStringLiteral("\\\\");
        else if (c == u'"')
            out += QStringLiteral("\\\"");
        else if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    out += u'"';
    // The note counts the characters of the original text, not the escaped output.
    if (text.size() > limit)
        out += QStringLiteral(" (the first %1 of %2 characters)").arg(limit).arg(text.size());
    return out;
}

QString hexBytes(const QByteArray& bytes, qsizetype limit = kShownCharacters)
{
    // Each byte becomes two hex digits separated by spaces, for example "0a ff".
    QString out = QString::fromLatin1(bytes.left(limit).toHex(' '));
    if (bytes.size() > limit)
        out += QStringLiteral(" (the first %1 of %2 bytes)").arg(limit).arg(bytes.size());
    return out;
}

// Report writes each stage as a labelled line to the output and, once hideKeys has been called,
// masks keys through the random source before printing.
class Report {
public:
    Report(Output& out, const clsTrueRnd& rnd)
        : m_out(out)
        , m_rnd(rnd)
    {
    }

    void line(const char* stage, const QString& text)
    {
        std::string label = stage;
        // Labels are padded to 11 characters so the texts line up: "cut" gets eight spaces, then
        // the separating space.
        label.resize(std::max<std::size_t>(label.size(), 11), ' ');
        m_out.write(label);
        m_out.write(' ');
        // One line a stage, whatever a message quotes.
        QString shown = m_hiding ? m_rnd.maskKeys(text) : text;
        // Escaping the line breaks keeps a quoted reply from splitting the report into extra
        // lines.
        shown.replace(u'\r', QStringLiteral("\\r"));
        shown.replace(u'\n', QStringLiteral("\\n"));
        m_out.write(shown.toStdString());
        m_out.write('\n');
    }
    // From now on the keys of the request sent are never printed, whatever echoes them.
    void hideKeys() { m_hiding = true; }
    // A text of the reply on one line, masked before it is escaped and cut: no cut leaves a
    // part of a value behind.
    QString visibleReply(QStringView text, qsizetype limit = kShownCharacters) const
    {
        // Masking comes before visible cuts the text, so a cut cannot leave part of a key
        // unmasked.
        return visible(m_hiding ? m_rnd.maskKeys(text.toString()) : text.toString(), limit);
    }
    // Always false, so that a stage can end with `return report.fail(...)`.
    bool fail(const char* stage, const QString& why)
    {
        // A failure always prints two lines: the stage's reason, then a result line naming the
        // stage.
        line(stage, QStringLiteral("FAILED: ") + why);
        line("result", QStringLiteral("failed at the stage \"%1\"").arg(QLatin1String(stage)));
        return false;
    }

private:
    Output& m_out;
    const clsTrueRnd& m_rnd;
    bool m_hiding = false;
};

// What each stage of the random source's own reading found, as report lines.
class StageReport final : public ReplyObserver {
public:
    // StageReport is handed to cutReply, cleanCut and splitValues as their observer. Besides
    // printing lines, it remembers the number of the last rule applied and the decoded delimiter,
    // which inspectService uses in its failure messages.
    StageReport(Report& report, const ServiceInfo& service, qsizetype replyLength)
        : m_report(report)
        , m_service(service)
        , m_replyLength(replyLength)
    {
    }

    void cut(const ReplyCut& cut) override
    {
        if (m_service.Method == ReadMethod::Markers) {
            // A begin marker position of zero or below is not reported.
            if (cut.beginMarkerAt > 0)
                m_report.line("cut", QStringLiteral("the begin marker %1 is at character %2")
                                         .arg(visible(m_service.BeginMark))
                                         .arg(cut.beginMarkerAt));
            if (m_service.EndMark.isEmpty())
                m_report.line("cut", QStringLiteral("the end marker is empty: the cut is empty"));
            else
                m_report.line("cut", QStringLiteral("the end marker %1 is at character %2")
                                         .arg(visible(m_service.EndMark))
                                         .arg(cut.endMarkerAt));
        } else if (m_service.Method == ReadMethod::Positions) {
            m_report.line("cut", QStringLiteral("by positions: from character %1 to before "
                                                "character %2 of %3")
                                     .arg(cut.start)
                                     .arg(cut.end)
                                     .arg(m_replyLength));
        } else {
            m_report.line("cut", QStringLiteral("method %1 cuts nothing: the whole reply")
                                     .arg(std::int32_t(m_service.Method)));
        }
        m_report.line("cut", m_report.visibleReply(cut.text));
    }
    void trimmed(QStringView text) override { m_report.line("trim", m_report.visibleReply(text)); }
    void ruleApplied(std::size_t rule, QStringView ruleText, QStringView result) override
    {
        // The number of the last rule applied is kept so that a rule that throws can be named as
        // the next one.
        m_rules = rule;
        m_report.line(
            QStringLiteral("rule %1").arg(rule).toLatin1().constData(),
            QStringLiteral("%1 gives %2").arg(visible(ruleText), m_report.visibleReply(result)));
    }
    void delimiterDecoded(QStringView delimiter) override
    {
        // The decoded delimiter is kept for the check that it actually split the cleaned text.
        m_delimiter = delimiter.toString();
        m_report.line("delimiter", QStringLiteral("%1 decodes to %2")
                                       .arg(visible(m_service.Delimiter), visible(delimiter)));
    }

    std::size_t rulesApplied() const { return m_rules; }
    const QString& delimiter() const { return m_delimiter; }

private:
    Report& m_report;
    const ServiceInfo& m_service;
    qsizetype m_replyLength;
    std::size_t m_rules = 0;
    QString m_delimiter;
};

} // namespace

// inspectService walks the stages of one request in order, from the planned request through
// sending, the reply, the signals, the cut, the rules, the delimiter and the numbers. It returns
// false with a two-line failure at the first stage that fails, and true after "every stage
// succeeded".
bool inspectService(const InspectTarget& target, clsTrueRnd& rnd, Output& out)
{
    Report report(out, rnd);
    const ServiceInfo& s = target.service;
    report.line("service", QStringLiteral("%1 \"%2\"").arg(target.index).arg(s.Name));

    // The request as the random source builds it, shown with %env:NAME% as written; the
    // values go only into what is sent.
    const RequestPlan plan = planRequest(s, target.length);
    const std::int32_t batch = plan.batch;
    try {
        // An unsendable plan fails here, before anything goes out.
        requireSendable(plan, s.Name);
    } catch (const Error& e) {
        return report.fail("request", e.message());
    }
    const bool get = plan.verb == RequestPlan::Verb::Get;
    report.line("request",
                QStringLiteral("%1 %2").arg(QLatin1String(get ? "GET" : "POST"), plan.address()));
    if (!get)
        report.line("body", visible(plan.body()));
    for (const RequestHeader& h : plan.headers)
        report.line("header", QStringLiteral("%1: %2").arg(h.Name, visible(h.Value)));
    std::shared_ptr<HttpRequest> request;
    try {
        // Keys are hidden from here on, on both paths, because the reply or an error message may
        // echo what was sent.
        request = rnd.sendOnce(target.index, target.length);
    } catch (const Error& e) {
        report.hideKeys();
        return report.fail("request", e.message());
    }
    report.hideKeys();
    if (!request->transportError().isEmpty())
        return report.fail("request", request->transportError());
    const QByteArray body = request->responseBody();
    const QString text = request->responseText();
    const int status = request->status();
    const QString contentType = request->contentType();
    // One arg() for all: a "%2" the service sent stays as it is.
    report.line("reply", QStringLiteral("HTTP status %1, content type %2, %3 bytes")
                             .arg(QString::number(status),
                                  contentType.isEmpty() ? QStringLiteral("(none)") : contentType,
                                  QString::number(body.size())));
    // Only statuses 200 to 299 count as success.
    if (status < 200 || status > 299)
        return report.fail("reply", QStringLiteral("HTTP status %1 is no success; the reply "
                                                   "starts with %2")
                                        .arg(status)
                                        .arg(report.visibleReply(text, 80)));
    if (body.isEmpty())
        return report.fail("reply", QStringLiteral("the reply is empty"));
    // A text service's reply that holds bytes which are no text: the bytes, escaped.
    report.line("reply", s.Method == ReadMethod::Bytes ? hexBytes(body)
                         : text.contains(QChar(0xFFFD))
                             ? u'"' + escapedExcerpt(body, kShownCharacters) + u'"'
                             : report.visibleReply(text));

    // What each signal read; a refusal ends the inspection in the service's own words.
    for (const ReplySignal& signal : s.Signals) {
        // An error signal found in the reply ends the inspection as a refusal; an error signal not
        // found is reported like any other signal.
        const bool refusal = signal.Kind == SignalKind::Error;
        const QString name =
            refusal ? QStringLiteral("<error>")
                    : QStringLiteral("<%1 unit=\"%2\">")
                          .arg(QLatin1String(signal.Kind == SignalKind::Wait ? "wait" : "left"),
                               signal.Unit);
        const std::optional<QString> read =
            refusal ? refusalWords({signal}, *request) : signalText(signal, *request);
        if (refusal && read)
            return report.fail("signal", QStringLiteral("%1 the service refused the request: %2")
                                             .arg(name, report.visibleReply(*read, 200)));
        report.line("signal",
                    QStringLiteral("%1 %2").arg(name, read ? report.visibleReply(*read, 80)
                                                           : QStringLiteral("not in the reply")));
    }

    QStringList shownValues;
    qsizetype count = 0;
    QString why;
    if (s.Method == ReadMethod::Bytes) {
        // For a byte service every byte is one value, shown as a number from 0 to 255.
        count = body.size();
        for (qsizetype i = 0; i < std::min(count, kShownValues); ++i)
            shownValues << QString::number(static_cast<unsigned char>(body[i]));
    } else {
        // The random source's own stages, each failure named after its stage.
        StageReport stages(report, s, text.size());
        // The same strict reader is used by splitValues and run again below, only to get its error
        // message.
        const StrictNumberReader readNumber;
        ReplyCut cut;
        try {
            cut = cutReply(s, text, &stages, body);
        } catch (const Error& e) {
            return report.fail("cut", e.message());
        }
        CleanedCut cleaned;
        try {
            cleaned = cleanCut(s, text, cut.text, &stages);
        } catch (const Error& e) {
            // The failing rule is numbered one past the rules applied: after two successful rules,
            // a throw names "rule 3".
            const QString stage = QStringLiteral("rule %1").arg(stages.rulesApplied() + 1);
            return report.fail(stage.toLatin1().constData(), e.message());
        }
        TextValues values;
        try {
            values = splitValues(s, std::move(cleaned), readNumber, &stages);
        } catch (const Error& e) {
            return report.fail(
                "delimiter",
                QStringLiteral("<delimiter> %1: %2").arg(visible(s.Delimiter), e.message()));
        }
        count = values.size();
        // One value from a batch larger than one, with a non-empty decoded delimiter, means the
        // delimiter never split the text.
        if (batch > 1 && count == 1 && !stages.delimiter().isEmpty())
            return report.fail("delimiter",
                               QStringLiteral("the delimiter %1 never occurs in the cleaned text "
                                              "%2: one value instead of the %3 asked for")
                                   .arg(visible(stages.delimiter()),
                                        report.visibleReply(values.at(0), 80),
                                        QString::number(batch)));
        for (qsizetype i = 0; i < std::min(count, kShownValues); ++i) {
            const QStringView value = values.at(i);
            shownValues << report.visibleReply(value, 40);
            // A NaN marks a value that was not read as a number. Only the first such value among
            // the shown values is explained, by running the reader again for its error.
            if (!why.isEmpty() || !std::isnan(values.numbers[std::size_t(i)]))
                continue;
            try {
                readNumber(value); // the draw's reading, for its error
            } catch (const Error& e) {
                why = QStringLiteral("value %1, %2, is no number: %3")
                          .arg(i + 1)
                          .arg(report.visibleReply(value, 40), e.message());
            }
        }
    }
    // The values line is printed before the checks, so the count shows even when a check fails.
    report.line("values", QStringLiteral("%1 (%2 asked for); the first %3: %4")
                              .arg(count)
                              .arg(batch)
                              .arg(std::min(count, kShownValues))
                              .arg(shownValues.join(QStringLiteral(", "))));
    if (count == 0)
        return report.fail("values", QStringLiteral("the reply holds no values"));
    if (!why.isEmpty())
        return report.fail("numbers", why);
    report.line("numbers", QStringLiteral("the first %1 read as numbers, scaled with the value "
                                          "limits %2 to %3")
                               .arg(std::min(count, kShownValues))
                               .arg(s.Number.Min)
                               .arg(s.Number.Max));
    // Fewer values than asked for fails, for example 60 values for a batch of 100; this check runs
    // only after the numbers passed.
    if (count < batch)
        return report.fail("values",
                           QStringLiteral("%1 values, fewer than the %2 asked for: a draw past "
                                          "value %1 fails")
                               .arg(count)
                               .arg(batch));
    // Reached only when every check above passed.
    report.line("result", QStringLiteral("every stage succeeded"));
    return true;
}

} // namespace quenlar::draw
