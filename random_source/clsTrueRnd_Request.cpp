// SPDX-License-Identifier: GPL-3.0-or-later
// Requests: building a service's request, sending it and completing it.
#include "random_source/clsTrueRnd.h"

#include "random_source/TextCompare.h"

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

    const ServiceInfo& record = currentRecord();
    if (!oHttp)
        oHttp = newRequest();
    // Cleared before open and set only after send: no notification meets a half-built request.
    oHttp->setOnReadyStateChange({});
    BufferLenght = ClampToRange(BufferLenght, record.Amount);
    m_askedFor = BufferLenght;
    const bool async = overrideAsync.value_or(record.Async);
    const QString filled =
        FillPlaceholders(record.Data, {{QStringLiteral("amount"), BufferLenght},
                                       {QStringLiteral("lowerlimit"), record.Number.Min},
                                       {QStringLiteral("upperlimit"), record.Number.Max}});
    if (sameText(record.RequestType, u"get")) {
        oHttp->open(record.RequestType, record.URL + u'?' + filled, async);
        oHttp->send(QString());
    } else if (sameText(record.RequestType, u"post")) {
        oHttp->open(record.RequestType, record.URL, async);
        oHttp->send(filled);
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

void clsTrueRnd::checkReply(const ServiceInfo& record) const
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
                    QStringLiteral("service \"%1\" answered with HTTP status %2%3")
                        .arg(record.Name)
                        .arg(status)
                        .arg(body.isEmpty() ? QString() : QStringLiteral(": ") + body));
    }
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
