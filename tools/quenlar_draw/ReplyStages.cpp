// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/quenlar_draw/ReplyStages.h"

#include "random_source/clsTrueRnd.h"
#include "random_source/Conversions.h"
#include "random_source/EnvironmentSecrets.h"
#include "random_source/Error.h"
#include "random_source/HexText.h"
#include "random_source/TextCompare.h"

#include <QStringList>

#include <algorithm>
#include <memory>
#include <tuple>
#include <vector>

namespace quenlar::draw {

namespace {

constexpr qsizetype kShownCharacters = 300;
constexpr qsizetype kShownValues = 10;

// A text on one line: quoted, line breaks and other control characters escaped.
QString visible(QStringView text, qsizetype limit = kShownCharacters)
{
    QString out = QStringLiteral("\"");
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
    if (text.size() > limit)
        out += QStringLiteral(" (the first %1 of %2 characters)").arg(limit).arg(text.size());
    return out;
}

QString hexBytes(const QByteArray& bytes, qsizetype limit = kShownCharacters)
{
    QString out = QString::fromLatin1(bytes.left(limit).toHex(' '));
    if (bytes.size() > limit)
        out += QStringLiteral(" (the first %1 of %2 bytes)").arg(limit).arg(bytes.size());
    return out;
}

// The reply again, for the reader of the random source itself.
class ReplayedRequest final : public HttpRequest {
public:
    ReplayedRequest(int status, QString text, QByteArray body)
        : m_status(status)
        , m_text(std::move(text))
        , m_body(std::move(body))
    {
    }
    void open(const QString&, const QString&, bool) override {}
    void send(const QString&) override { m_state = Done; }
    void setRequestHeader(const QString&, const QString&) override {}
    int readyState() const override { return m_state; }
    int status() const override { return m_status; }
    QString transportError() const override { return {}; }
    QString responseText() const override { return m_text; }
    QByteArray responseBody() const override { return m_body; }
    void setOnReadyStateChange(std::function<void()>) override {}

private:
    int m_state = Unsent;
    int m_status;
    QString m_text;
    QByteArray m_body;
};

class Report {
public:
    explicit Report(Output& out)
        : m_out(out)
    {
    }

    void line(const char* stage, const QString& text)
    {
        std::string label = stage;
        label.resize(std::max<std::size_t>(label.size(), 11), ' ');
        m_out.write(label);
        m_out.write(' ');
        m_out.write(maskSecrets(text, m_secrets).toStdString());
        m_out.write('\n');
    }
    // Values that are never printed, whatever echoes them.
    void hide(std::vector<Secret> secrets) { m_secrets = std::move(secrets); }
    // Always false, so that a stage can end with `return report.fail(...)`.
    bool fail(const char* stage, const QString& why)
    {
        line(stage, QStringLiteral("FAILED: ") + why);
        line("result", QStringLiteral("failed at the stage \"%1\"").arg(QLatin1String(stage)));
        return false;
    }

private:
    Output& m_out;
    std::vector<Secret> m_secrets;
};

QString filledData(QString data, const ServiceInfo& s, std::int32_t batch)
{
    replaceText(data, u"%amount%", QString::number(batch));
    replaceText(data, u"%lowerlimit%", QString::number(s.Number.Min));
    replaceText(data, u"%upperlimit%", QString::number(s.Number.Max));
    return data;
}

// Where the reply is cut, as the reader cuts it; false after reporting a failure.
bool cutReply(Report& report, const ServiceInfo& s, const QString& text, QString& cut)
{
    const qsizetype length = text.size();
    qsizetype start = 1;
    qsizetype end = length;
    if (s.Method == 0) {
        if (!s.BeginMark.isEmpty()) {
            const qsizetype at = findText(text, s.BeginMark);
            if (at < 0)
                return report.fail("cut", QStringLiteral("the begin marker %1 does not occur; the "
                                                         "reply starts with %2")
                                              .arg(visible(s.BeginMark), visible(text, 80)));
            start = at + 1 + s.BeginMark.size();
            report.line("cut", QStringLiteral("the begin marker %1 is at character %2")
                                   .arg(visible(s.BeginMark))
                                   .arg(at + 1));
        }
        if (s.EndMark.isEmpty()) {
            end = start;
            report.line("cut", QStringLiteral("the end marker is empty: the cut is empty"));
        } else {
            const qsizetype at = findText(text, s.EndMark, start - 1);
            if (at < 0)
                return report.fail(
                    "cut", QStringLiteral("the end marker %1 does not occur after character %2; "
                                          "the reply there holds %3")
                               .arg(visible(s.EndMark))
                               .arg(start)
                               .arg(visible(QStringView(text).mid(start - 1), 80)));
            end = at + 1;
            report.line("cut", QStringLiteral("the end marker %1 is at character %2")
                                   .arg(visible(s.EndMark))
                                   .arg(at + 1));
        }
    } else if (s.Method == 1) {
        for (const auto& [mark, which, position] :
             {std::tuple{&s.BeginMark, "begin", &start}, std::tuple{&s.EndMark, "end", &end}}) {
            try {
                const double value = strictNumber(*mark);
                if (value > 0)
                    *position = toWholeInt32(value);
            } catch (const Error& e) {
                return report.fail("cut",
                                   QStringLiteral("the %1 position %2 is no number: %3")
                                       .arg(QLatin1String(which), visible(*mark), e.message()));
            }
        }
        report.line("cut", QStringLiteral("by positions: from character %1 to before character "
                                          "%2 of %3")
                               .arg(start)
                               .arg(end)
                               .arg(length));
    } else {
        report.line("cut", QStringLiteral("method %1 cuts nothing: the whole reply").arg(s.Method));
    }
    if (start < 1)
        return report.fail(
            "cut", QStringLiteral("the cut starts at %1, before the first character").arg(start));
    if (end < start)
        return report.fail("cut", QStringLiteral("the cut ends at %1, before its start %2 (the "
                                                 "<begin> and <end> settings)")
                                      .arg(end)
                                      .arg(start));
    cut = start > length ? QString() : text.mid(start - 1, end - start);
    report.line("cut", visible(cut));
    return true;
}

bool cleanCut(Report& report, const ServiceInfo& s, QString& cut)
{
    if (s.Trim) {
        qsizetype first = 0;
        qsizetype last = cut.size();
        while (first < last && cut[first] == u' ')
            ++first;
        while (last > first && cut[last - 1] == u' ')
            --last;
        cut = cut.mid(first, last - first);
        report.line("trim", visible(cut));
    }
    if (s.Replace.isEmpty())
        return true;
    const auto rules = splitText(s.Replace, u";");
    for (std::size_t k = 0; k < rules.size(); ++k) {
        const QString rule = QStringView(s.Replace).mid(rules[k].start, rules[k].length).toString();
        const QString stage = QStringLiteral("rule %1").arg(k + 1);
        try {
            // One rule at a time, through the reader's own helper.
            applyReplacements(cut, rule);
        } catch (const Error& e) {
            return report.fail(
                stage.toLatin1().constData(),
                QStringLiteral("the rule %1 of <replace>: %2").arg(visible(rule), e.message()));
        }
        report.line(stage.toLatin1().constData(),
                    QStringLiteral("%1 gives %2").arg(visible(rule), visible(cut)));
    }
    return true;
}

// The values as the random source's reader makes them from the same reply.
RawBuffer readerValues(const InspectTarget& target, int status, const QString& text,
                       const QByteArray& body)
{
    clsTrueRnd replay(
        [status, text, body] { return std::make_shared<ReplayedRequest>(status, text, body); });
    replay.LoadServices(target.cataloguePath);
    replay.CurrentService = target.index;
    replay.BufferLenght = target.length;
    replay.UpdateBuffer(false);
    return replay.PeekArray();
}

} // namespace

bool inspectService(const InspectTarget& target, const HttpRequestFactory& makeRequest, Output& out)
{
    Report report(out);
    const ServiceInfo& s = target.service;
    report.line("service", QStringLiteral("%1 \"%2\"").arg(target.index).arg(s.Name));

    // Fitted into the batch limits as a request fits it, also when they are reversed.
    const std::int32_t batch = target.length < s.Amount.Min   ? s.Amount.Min
                               : target.length > s.Amount.Max ? s.Amount.Max
                                                              : target.length;
    const QString data = filledData(s.Data, s, batch);
    const bool get = sameText(s.RequestType, u"get");
    if (!get && !sameText(s.RequestType, u"post"))
        return report.fail("request", QStringLiteral("the request type \"%1\" is neither get nor "
                                                     "post")
                                          .arg(s.RequestType));
    const QString url = get ? s.URL + u'?' + data : s.URL;
    report.line("request", QStringLiteral("%1 %2").arg(QLatin1String(get ? "GET" : "POST"), url));
    if (!get)
        report.line("body", visible(data));
    // Shown with %env:NAME% as written; the values go only into what is sent.
    std::vector<RequestHeader> headers;
    for (const RequestHeader& h : s.Headers) {
        headers.push_back({h.Name, filledData(h.Value, s, batch)});
        report.line("header", QStringLiteral("%1: %2").arg(h.Name, visible(headers.back().Value)));
    }
    std::vector<Secret> secrets;
    QString sentUrl;
    QString sentData;
    try {
        sentUrl = fillEnvironment(url, s.Name, secrets, FilledInto::Address);
        sentData =
            fillEnvironment(data, s.Name, secrets, get ? FilledInto::Address : FilledInto::Body);
        for (RequestHeader& h : headers)
            h.Value = fillEnvironment(h.Value, s.Name, secrets, FilledInto::Header);
    } catch (const Error& e) {
        return report.fail("request", e.message());
    }
    report.hide(secrets);

    const std::shared_ptr<HttpRequest> request = makeRequest();
    request->open(s.RequestType, sentUrl, false);
    for (const RequestHeader& h : headers)
        request->setRequestHeader(h.Name, h.Value);
    request->send(get ? QString() : sentData);
    if (!request->transportError().isEmpty())
        return report.fail("request", request->transportError());
    const QByteArray body = request->responseBody();
    const QString text = request->responseText();
    const int status = request->status();
    const QString contentType = request->contentType();
    report.line("reply", QStringLiteral("HTTP status %1, content type %2, %3 bytes")
                             .arg(status)
                             .arg(contentType.isEmpty() ? QStringLiteral("(none)") : contentType)
                             .arg(body.size()));
    if (status < 200 || status > 299)
        return report.fail("reply", QStringLiteral("HTTP status %1 is no success; the reply "
                                                   "starts with %2")
                                        .arg(status)
                                        .arg(visible(text, 80)));
    if (body.isEmpty())
        return report.fail("reply", QStringLiteral("the reply is empty"));
    report.line("reply", s.Method == 2 ? hexBytes(body) : visible(text));

    QStringList shownValues;
    qsizetype count = 0;
    bool numbers = true;
    StrictNumberReader readNumber;
    QString why;
    if (s.Method == 2) {
        count = body.size();
        for (qsizetype i = 0; i < std::min(count, kShownValues); ++i)
            shownValues << QString::number(static_cast<unsigned char>(body[i]));
    } else {
        QString cut;
        if (!cutReply(report, s, text, cut) || !cleanCut(report, s, cut))
            return false;
        QString delimiter;
        try {
            delimiter = hexDecode(s.Delimiter);
        } catch (const Error& e) {
            return report.fail(
                "delimiter",
                QStringLiteral("<delimiter> %1: %2").arg(visible(s.Delimiter), e.message()));
        }
        report.line(
            "delimiter",
            QStringLiteral("%1 decodes to %2").arg(visible(s.Delimiter), visible(delimiter)));
        const auto pieces = splitText(cut, delimiter);
        count = qsizetype(pieces.size());
        if (batch > 1 && count == 1 && !delimiter.isEmpty())
            return report.fail("delimiter",
                               QStringLiteral("the delimiter %1 never occurs in the cleaned text "
                                              "%2: one value instead of the %3 asked for")
                                   .arg(visible(delimiter), visible(cut, 80))
                                   .arg(batch));
        for (qsizetype i = 0; i < std::min(count, kShownValues); ++i) {
            const QStringView value =
                QStringView(cut).mid(pieces[std::size_t(i)].start, pieces[std::size_t(i)].length);
            shownValues << visible(value, 40);
            try {
                readNumber(value);
            } catch (const Error& e) {
                if (numbers)
                    why = QStringLiteral("value %1, %2, is no number: %3")
                              .arg(i + 1)
                              .arg(visible(value, 40), e.message());
                numbers = false;
            }
        }
    }
    report.line("values", QStringLiteral("%1 (%2 asked for); the first %3: %4")
                              .arg(count)
                              .arg(batch)
                              .arg(std::min(count, kShownValues))
                              .arg(shownValues.join(QStringLiteral(", "))));
    if (count == 0)
        return report.fail("values", QStringLiteral("the reply holds no values"));
    if (!numbers)
        return report.fail("numbers", why);
    report.line("numbers", QStringLiteral("the first %1 read as numbers, scaled with the value "
                                          "limits %2 to %3")
                               .arg(std::min(count, kShownValues))
                               .arg(s.Number.Min)
                               .arg(s.Number.Max));
    if (count < batch)
        return report.fail("values",
                           QStringLiteral("%1 values, fewer than the %2 asked for: a draw past "
                                          "value %1 fails")
                               .arg(count)
                               .arg(batch));

    try {
        const RawBuffer values = readerValues(target, status, text, body);
        if (values.size() != count)
            return report.fail(
                "reader",
                QStringLiteral("the reader finds %1 values, not %2").arg(values.size()).arg(count));
    } catch (const Error& e) {
        return report.fail("reader", e.report());
    }
    report.line("result", QStringLiteral("every stage succeeded"));
    return true;
}

} // namespace quenlar::draw
