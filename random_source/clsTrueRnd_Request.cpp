// SPDX-License-Identifier: GPL-3.0-or-later
// Requests: building a service's request, sending it and completing it.
#include "random_source/clsTrueRnd.h"

#include "random_source/EnvironmentSecrets.h"
#include "random_source/TextCompare.h"

#include <QDateTime>

#include <algorithm>

namespace quenlar {

std::int32_t clsTrueRnd::ClampToRange(std::int32_t value, LimitRange range)
{
    if (value < range.Min)
        return range.Min;
    if (value > range.Max)
        return range.Max;
    return value;
}

QString clsTrueRnd::FillPlaceholders(QString templ, const std::vector<Placeholder>& list)
{
    for (const Placeholder& p : list)
        replaceText(templ, u'%' + p.key + u'%', QString::number(p.value));
    return templ;
}

void clsTrueRnd::UpdateBuffer(std::optional<bool> overrideAsync)
{
    try {
        fillBuffer(overrideAsync);
    } catch (const Error& e) {
        throw masked(e);
    }
}

void clsTrueRnd::fillBuffer(std::optional<bool> overrideAsync)
{
    if (bWaiting) {
        if (oHttp->readyState() != HttpRequest::Done)
            return;
        const ServiceInfo& record = currentRecord();
        try {
            checkReply(record);
        } catch (const Error&) {
            // The request is over: the next call sends a new one.
            oHttp = newRequest();
            bWaiting = false;
            throw;
        }
        TakeReply();
        bWaiting = false;
        return;
    }

    currentRecord(); // outside the catalogue nothing waits
    waitForTurn();
    if (bWaiting)
        return; // a request sent while this one waited is still out
    const ServiceInfo& record = currentRecord();
    if (!oHttp)
        oHttp = newRequest();
    // Cleared before open and set only after send: no notification meets a half-built request.
    oHttp->setOnReadyStateChange({});
    BufferLenght = ClampToRange(BufferLenght, record.Amount);
    m_askedFor = BufferLenght;
    const bool async = overrideAsync.value_or(record.Async);
    const std::vector<Placeholder> placeholders{{QStringLiteral("amount"), BufferLenght},
                                                {QStringLiteral("lowerlimit"), record.Number.Min},
                                                {QStringLiteral("upperlimit"), record.Number.Max}};
    const QString filled = FillPlaceholders(record.Data, placeholders);

    // The environment's values are taken before anything is sent and masked in every message.
    std::vector<Secret> secrets;
    const QString body = fillEnvironment(filled, record.Name, secrets,
                                         sameText(record.RequestType, u"get") ? FilledInto::Address
                                                                              : FilledInto::Body);
    const QString url = fillEnvironment(record.URL, record.Name, secrets, FilledInto::Address);
    std::vector<RequestHeader> headers;
    for (const RequestHeader& h : record.Headers)
        headers.push_back({h.Name, fillEnvironment(FillPlaceholders(h.Value, placeholders),
                                                   record.Name, secrets, FilledInto::Header)});
    m_secrets = std::move(secrets);

    const auto send = [&](const QString& address, const QString& content) {
        if (record.Interval > 0)
            m_notBefore[CurrentService] =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(record.Interval);
        oHttp->open(record.RequestType, address, async);
        for (const RequestHeader& h : headers)
            oHttp->setRequestHeader(h.Name, h.Value);
        oHttp->send(content);
    };
    if (sameText(record.RequestType, u"get")) {
        send(url + u'?' + body, QString());
    } else if (sameText(record.RequestType, u"post")) {
        send(url, body);
    } else {
        throw Error(ErrorKind::InvalidArgument,
                    QStringLiteral("service \"%1\" has the request type \"%2\"; only get and post "
                                   "can be sent")
                        .arg(record.Name, record.RequestType));
    }

    if (async) {
        oHttp->setOnReadyStateChange([this] { onReadyStateChange(); });
        bWaiting = true;
    } else {
        checkReply(record);
        TakeReply();
    }
}

Error clsTrueRnd::masked(const Error& error) const
{
    return m_secrets.empty() ? error : Error(error.kind(), maskSecrets(error.message(), m_secrets));
}

bool clsTrueRnd::mayRequestNow() const
{
    const auto found = m_notBefore.find(CurrentService);
    return found == m_notBefore.end() || std::chrono::steady_clock::now() >= found->second;
}

void clsTrueRnd::waitForTurn()
{
    while (!mayRequestNow()) {
        if (!m_eventPump)
            throw Error(ErrorKind::ObjectNotSet,
                        QStringLiteral("the request must wait for its turn, but the random "
                                       "source was given no event pump"));
        if (m_eventPump->quitting())
            throw WaitAbandoned{};
        m_eventPump->processEvents();
        if (m_eventPump->quitting())
            throw WaitAbandoned{};
        const auto found = m_notBefore.find(CurrentService);
        if (found == m_notBefore.end())
            return;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            found->second - std::chrono::steady_clock::now());
        if (left.count() > 0)
            m_eventPump->pause(std::min(left, std::chrono::milliseconds(10)));
    }
}

void clsTrueRnd::checkReply(const ServiceInfo& record)
{
    const QString transport = oHttp->transportError();
    if (!transport.isEmpty())
        throw Error(ErrorKind::RequestFailed,
                    QStringLiteral("service \"%1\": %2").arg(record.Name, transport));
    const int status = oHttp->status();
    if (status < 200 || status > 299) {
        QString body = oHttp->responseText().simplified();
        if (body.size() > 200)
            body = body.left(200) + QStringLiteral("...");
        throw Error(ErrorKind::RequestFailed,
                    QStringLiteral("service \"%1\" answered with HTTP status %2%3%4")
                        .arg(record.Name)
                        .arg(status)
                        .arg(body.isEmpty() ? QString() : QStringLiteral(": ") + body)
                        .arg(status == 429 || status == 503 ? holdOff() : QString()));
    }
}

namespace {

// An HTTP date, "Sun, 06 Nov 1994 08:49:37 GMT"; invalid when the text is none.
QDateTime httpDate(QString text)
{
    // Qt reads the date with a numeric zone only.
    if (!text.endsWith(QStringLiteral(" GMT")))
        return {};
    text.chop(3);
    return QDateTime::fromString(text + QStringLiteral("+0000"), Qt::RFC2822Date);
}

} // namespace

QString clsTrueRnd::holdOff()
{
    const QString retryAfter = oHttp->responseHeader(QStringLiteral("Retry-After")).trimmed();
    if (retryAfter.isEmpty())
        return {};
    // Seconds, or an HTTP date; a day at most, so that no figure overflows the clock.
    constexpr qint64 longest = 24 * 60 * 60 * 1000;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    qint64 wait = -1;
    bool isNumber = false;
    const qulonglong seconds = retryAfter.toULongLong(&isNumber);
    if (isNumber && !retryAfter.startsWith(u'+'))
        wait = seconds > qulonglong(longest / 1000) ? longest : qint64(seconds) * 1000;
    else if (const QDateTime until = httpDate(retryAfter); until.isValid())
        wait = std::clamp(now.msecsTo(until), qint64(0), longest);
    if (wait < 0)
        return {};
    auto& notBefore = m_notBefore[CurrentService];
    notBefore =
        std::max(notBefore, std::chrono::steady_clock::now() + std::chrono::milliseconds(wait));
    return QStringLiteral(" (it asks for a pause: no request to it before %1)")
        .arg(now.addMSecs(wait).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
}

void clsTrueRnd::onReadyStateChange()
{
    try {
        UpdateBuffer();
    } catch (const Error& e) {
        // A waiting draw raises it itself; otherwise it goes to whoever listens.
        m_asyncError = e;
        if (m_drawsWaiting == 0 && m_asyncErrorHandler)
            m_asyncErrorHandler(e);
    }
}

} // namespace quenlar
