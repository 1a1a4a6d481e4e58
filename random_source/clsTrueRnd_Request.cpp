// SPDX-License-Identifier: GPL-3.0-or-later
// Requests: building a service's request, sending it and completing it.
#include "random_source/clsTrueRnd.h"

#include "random_source/EnvironmentSecrets.h"
#include "random_source/Excerpt.h"
#include "random_source/TextCompare.h"
#include "random_source/ZonedTime.h"

#include <QDateTime>

#include <algorithm>

namespace quenlar {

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
    if (m_readingReply)
        return; // a notification during the read of the reply it announces
    if (bWaiting && IsService(CurrentService) && Services[std::size_t(CurrentService - 1)].Mix) {
        // A service's reply that was still out when a mix was chosen: nobody reads it now.
        oHttp->setOnReadyStateChange({});
        oHttp = newRequest();
        bWaiting = false;
    }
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

    if (const ServiceInfo& chosen = currentRecord(); chosen.Mix) {
        fillFromMix(chosen);
        return;
    }

    const ServiceInfo* record = nullptr;
    RequestPlan filled;
    // Another program that keeps the same pace may take the turn between the wait and the send.
    do {
        currentRecord(); // outside the catalogue nothing waits
        waitForTurn();
        if (bWaiting)
            return; // a request sent while this one waited is still out
        record = &currentRecord();
        if (!oHttp)
            oHttp = newRequest();
        // Cleared before open and set only after send: no notification meets a half-built
        // request.
        oHttp->setOnReadyStateChange({});
        const RequestPlan plan = planRequest(*record, BufferLenght);
        BufferLenght = plan.batch;
        m_askedFor = BufferLenght;

        // The environment's values are taken before anything is sent and masked in every
        // message.
        std::vector<Secret> secrets;
        filled = withEnvironment(plan, record->Name, secrets, m_secretStore.get());
        m_secrets = std::move(secrets);
        m_filled = filledTexts(plan, filled);
        requireSendable(filled, record->Name);
    } while (!m_pacing.takeTurn(pacedService()));
    const bool async = overrideAsync.value_or(record->Async);
    try {
        sendPlanned(*oHttp, filled, async);
    } catch (const WaitAbandoned&) {
        // The user gave the request up: the next call sends a new one on a fresh object.
        oHttp = newRequest();
        throw;
    }

    if (async) {
        oHttp->setOnReadyStateChange([this] { onReadyStateChange(); });
        bWaiting = true;
    } else {
        checkReply(*record);
        TakeReply();
    }
}

Error clsTrueRnd::masked(const Error& error) const
{
    return m_secrets.empty()
               ? error
               : Error(error.kind(), maskSecrets(error.message(), m_secrets, m_filled));
}

PacedService clsTrueRnd::pacedService() const
{
    currentRecord(); // SubscriptOutOfRange outside the catalogue
    return pacedService(CurrentService);
}

PacedService clsTrueRnd::pacedService(std::int32_t index) const
{
    const ServiceInfo& record = Services[std::size_t(index - 1)];
    return {index, record.URL, std::chrono::milliseconds(record.Interval)};
}

bool clsTrueRnd::mayRequestNow() const
{
    return !heldUntil();
}

std::optional<Pacing::Clock::time_point> clsTrueRnd::heldUntil() const
{
    const ServiceInfo& record = currentRecord();
    if (!record.Mix)
        return heldUntil(pacedService());
    std::optional<Pacing::Clock::time_point> until;
    for (const MixSource& source : record.Mix->Sources) {
        if (source.System)
            continue;
        const auto held = heldUntil(pacedService(source.Index));
        if (record.Mix->Mode == MixMode::First && !held)
            return std::nullopt;
        if (held &&
            (!until || (record.Mix->Mode == MixMode::All ? *held > *until : *held < *until)))
            until = held;
    }
    return until;
}

std::optional<Pacing::Clock::time_point> clsTrueRnd::heldUntil(const PacedService& service) const
{
    const auto notBefore = m_pacing.notBefore(service);
    if (!notBefore || Pacing::Clock::now() >= *notBefore)
        return std::nullopt;
    return notBefore;
}

void clsTrueRnd::waitForTurn()
{
    waitForTurn(pacedService());
}

void clsTrueRnd::waitForTurn(const PacedService& service)
{
    const auto heldUntil = [&] { return this->heldUntil(service); };
    // Looked up anew in every round: another program may hold the service meanwhile.
    for (auto until = heldUntil(); until; until = heldUntil()) {
        if (!m_eventPump)
            throw Error(ErrorKind::ObjectNotSet,
                        QStringLiteral("the request must wait for its turn, but the random "
                                       "source was given no event pump"));
        if (m_eventPump->quitting() || m_eventPump->waitsAbandoned())
            throw WaitAbandoned{};
        if (m_turnObserver)
            m_turnObserver(QDateTime::currentDateTimeUtc().addMSecs(
                std::chrono::ceil<std::chrono::milliseconds>(*until - Pacing::Clock::now())
                    .count()));
        m_eventPump->processEvents();
        if (m_eventPump->quitting() || m_eventPump->waitsAbandoned())
            throw WaitAbandoned{};
        until = heldUntil();
        if (!until)
            return;
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(*until - Pacing::Clock::now());
        if (left.count() > 0)
            m_eventPump->pause(std::min(left, std::chrono::milliseconds(10)));
    }
}

void clsTrueRnd::checkReply(const ServiceInfo& record)
{
    checkReply(*oHttp, record, pacedService());
}

void clsTrueRnd::checkReply(const HttpRequest& request, const ServiceInfo& record,
                            const PacedService& paced)
{
    const QString transport = request.transportError();
    if (!transport.isEmpty())
        throw Error(ErrorKind::RequestFailed,
                    QStringLiteral("service \"%1\": %2").arg(record.Name, transport));
    const int status = request.status();
    if (status < 200 || status > 299) {
        const QString body =
            replyExcerpt(request.responseText().simplified(), request.responseBody(), 200);
        throw Error(ErrorKind::RequestFailed,
                    QStringLiteral("service \"%1\" answered with HTTP status %2%3%4")
                        .arg(record.Name, QString::number(status),
                             body.isEmpty() ? QString() : QStringLiteral(": ") + body,
                             status == 429 || status == 503 ? holdOff(request, paced) : QString()));
    }
}

QString clsTrueRnd::holdOff(const HttpRequest& request, const PacedService& paced)
{
    const QString retryAfter = request.responseHeader(QStringLiteral("Retry-After")).trimmed();
    if (retryAfter.isEmpty())
        return {};
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const auto wait = retryAfterDelay(retryAfter, now);
    if (!wait)
        return {};
    m_pacing.holdFor(paced, *wait);
    return QStringLiteral(" (it asks for a pause: no request to it before %1)")
        .arg(zonedTime(now.addMSecs(wait->count()).toLocalTime(),
                       QStringLiteral("yyyy-MM-dd HH:mm:ss")));
}

void clsTrueRnd::onReadyStateChange()
{
    try {
        UpdateBuffer();
    } catch (const WaitAbandoned&) {
        // The reply's read was given up: the next call takes the same reply again.
    } catch (const Error& e) {
        // A waiting draw raises it itself; otherwise it goes to whoever listens.
        m_asyncError = e;
        if (m_drawsWaiting == 0 && m_asyncErrorHandler)
            m_asyncErrorHandler(e);
    }
}

} // namespace quenlar
