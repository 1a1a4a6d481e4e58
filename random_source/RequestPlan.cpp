// SPDX-License-Identifier: GPL-3.0-or-later
#include "random_source/RequestPlan.h"

#include "random_source/Error.h"
#include "random_source/TextCompare.h"

namespace quenlar {

// Builds and checks the request for one batch. planRequest fills the batch size and the value
// limits into the catalogue's templates, and withEnvironment then fills the environment's values
// into a copy. filledTexts pairs the two so that the filled values can be masked, and
// requireSendable rejects what cannot be sent. openPlanned or sendPlanned then put the plan on an
// HttpRequest.
std::int32_t ClampToRange(std::int32_t value, LimitRange range)
{
    if (value < range.Min)
        return range.Min;
    if (value > range.Max)
        return range.Max;
    return value;
}

QString FillPlaceholders(QString text, const std::vector<Placeholder>& list)
{
    // Each key becomes %key%, and every occurrence is replaced by its number in decimal: %amount%
    // with 500 gives 500.
    for (const Placeholder& p : list)
        replaceText(text, u'%' + p.key + u'%', QString::number(p.value));
    return text;
}

RequestPlan planRequest(const ServiceInfo& service, std::int32_t bufferLength)
{
    RequestPlan plan;
    plan.method = service.RequestType;
    // Any other request type is kept as written in method and marked Unknown, which
    // requireSendable later rejects.
    plan.verb = sameText(service.RequestType, u"get")    ? RequestPlan::Verb::Get
                : sameText(service.RequestType, u"post") ? RequestPlan::Verb::Post
                                                         : RequestPlan::Verb::Unknown;
    // The batch is the buffer length fitted into the service's amount limits: 10000 with limits of
    // 1 to 500 gives 500, the number that %amount% then stands for.
    plan.batch = ClampToRange(bufferLength, service.Amount);
    plan.url = service.URL;
    const std::vector<Placeholder> placeholders{{QStringLiteral("amount"), plan.batch},
                                                {QStringLiteral("lowerlimit"), service.Number.Min},
                                                {QStringLiteral("upperlimit"), service.Number.Max}};
    plan.data = FillPlaceholders(service.Data, placeholders);
    for (const RequestHeader& h : service.Headers)
        plan.headers.push_back({h.Name, FillPlaceholders(h.Value, placeholders)});
    plan.timeout = service.Timeout;
    return plan;
}

RequestPlan withEnvironment(RequestPlan plan, const QString& serviceName,
                            std::vector<Secret>& secrets, SecretStore* store)
{
    // Data of a GET goes into the address, where a line break cannot travel.
    plan.data = fillEnvironment(
        plan.data, serviceName, secrets,
        plan.verb == RequestPlan::Verb::Get ? FilledInto::Address : FilledInto::Body, store);
    // The address is filled as an address, as is the data of a GET above; header values are filled
    // as headers.
    plan.url = fillEnvironment(plan.url, serviceName, secrets, FilledInto::Address, store);
    for (RequestHeader& h : plan.headers)
        h.Value = fillEnvironment(h.Value, serviceName, secrets, FilledInto::Header, store);
    return plan;
}

std::vector<FilledText> filledTexts(const RequestPlan& planned, const RequestPlan& filled)
{
    // The address and the body come first; header values then pair up by index, as far as the
    // shorter header list reaches.
    std::vector<FilledText> texts{{filled.address(), planned.address()},
                                  {filled.body(), planned.body()}};
    for (std::size_t i = 0; i < planned.headers.size() && i < filled.headers.size(); ++i)
        texts.push_back({filled.headers[i].Value, planned.headers[i].Value});
    return texts;
}

namespace {

bool endsALine(QStringView text)
{
    // A CR, an LF or a NUL in the request line or a header value would end it.
    return text.contains(u'\r') || text.contains(u'\n') || text.contains(QChar(0));
}

} // namespace

void requireSendable(const RequestPlan& plan, const QString& serviceName)
{
    if (plan.verb == RequestPlan::Verb::Unknown)
        throw Error(ErrorKind::InvalidArgument,
                    QStringLiteral("service \"%1\" has the request type \"%2\"; only get and post "
                                   "can be sent")
                        .arg(serviceName, plan.method));
    // The catalogue may write a line break as a character reference; on the request line or
    // in a header it would end them, and the rest would be read as a request of its own.
    if (endsALine(plan.address()))
        throw Error(ErrorKind::InvalidArgument,
                    QStringLiteral("service \"%1\" cannot send its request: the address%2 holds "
                                   "a line break or a NUL character")
                        .arg(serviceName, plan.verb == RequestPlan::Verb::Get
                                              ? QStringLiteral(" with its data")
                                              : QString()));
    // Only header values are checked here, not header names.
    for (const RequestHeader& h : plan.headers)
        if (endsALine(h.Value))
            throw Error(ErrorKind::InvalidArgument,
                        QStringLiteral("service \"%1\" cannot send its request: the value of "
                                       "the header %2 holds a line break or a NUL character")
                            .arg(serviceName, h.Name));
}

void openPlanned(HttpRequest& request, const RequestPlan& plan, bool async)
{
    request.open(plan.method, plan.address(), async);
    for (const RequestHeader& h : plan.headers)
        request.setRequestHeader(h.Name, h.Value);
    // A timeout of 0 or less leaves the request object's own limit in place.
    if (plan.timeout > 0)
        request.setTimeout(std::chrono::seconds(plan.timeout));
}

void sendPlanned(HttpRequest& request, const RequestPlan& plan, bool async)
{
    openPlanned(request, plan, async);
    // A GET sends an empty body, since its data has gone into the address.
    request.send(plan.body());
}

} // namespace quenlar
