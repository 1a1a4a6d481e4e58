// SPDX-License-Identifier: GPL-3.0-or-later
#include "random_source/clsTrueRnd.h"

#include "random_source/Error.h"

namespace quenlar {

clsTrueRnd::clsTrueRnd(HttpRequestFactory makeRequest, std::shared_ptr<EventPump> eventPump,
                       std::shared_ptr<PaceStore> paceStore,
                       std::shared_ptr<SecretStore> secretStore)
    : m_makeRequest(std::move(makeRequest))
    , m_eventPump(std::move(eventPump))
    , m_secretStore(std::move(secretStore))
    , m_pacing(std::move(paceStore))
{
}

// Emptying the ready-state handler keeps a notification that comes late from calling back into
// this destroyed object.
clsTrueRnd::~clsTrueRnd()
{
    // The request object may outlive this object in a pending notification.
    if (oHttp)
        oHttp->setOnReadyStateChange({});
    dropAhead();
}

void clsTrueRnd::SelectService(std::int32_t Index)
{
    // An index outside 1..nServices is ignored without an error. With 3 services, 0 and 4 both
    // leave CurrentService as it was.
    if (IsService(Index))
        CurrentService = Index;
}

QString clsTrueRnd::ServiceName(std::int32_t Index) const
{
    // Entries count from 1, so index k reads Services[k - 1]. An invalid index gives an empty
    // string here, and 0 from ServiceMax.
    return IsService(Index) ? Services[std::size_t(Index - 1)].Name : QString();
}

QString clsTrueRnd::ServiceDescription(std::int32_t Index) const
{
    return IsService(Index) ? Services[std::size_t(Index - 1)].Description : QString();
}

std::int32_t clsTrueRnd::ServiceMax(std::int32_t Index) const
{
    return IsService(Index) ? Services[std::size_t(Index - 1)].Amount.Max : 0;
}

void clsTrueRnd::notInCatalogue() const
{
    // With CurrentService 5 and 3 entries, the message is "service 5 is not in the catalogue,
    // which holds 3 services". With one entry, it uses the singular "1 service".
    throw Error(ErrorKind::SubscriptOutOfRange,
                QStringLiteral("service %1 is not in the catalogue, which holds %2")
                    .arg(CurrentService)
                    .arg(nServices == 1 ? QStringLiteral("1 service")
                                        : QStringLiteral("%1 services").arg(nServices)));
}

// There are two separate ObjectNotSet failures: no factory was given, or the factory gave back
// null. A request that is returned is never null.
std::shared_ptr<HttpRequest> clsTrueRnd::newRequest() const
{
    if (!m_makeRequest)
        throw Error(ErrorKind::ObjectNotSet,
                    QStringLiteral("no HTTP request object was made: the random source was "
                                   "given no way to make one"));
    auto request = m_makeRequest();
    if (!request)
        throw Error(ErrorKind::ObjectNotSet, QStringLiteral("no HTTP request object was made"));
    return request;
}

} // namespace quenlar
