// SPDX-License-Identifier: GPL-3.0-or-later
// Requests: building a service's request, sending it and completing it.
#include "random_source/clsTrueRnd.h"

#include "random_source/EnvironmentSecrets.h"
#include "random_source/Excerpt.h"
#include "random_source/ReplySignals.h"
#include "random_source/TextCompare.h"
#include "random_source/ZonedTime.h"

#include <QDateTime>
#include <QScopedValueRollback>

#include <algorithm>
#include <cmath>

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
        askAhead();
        return;
    }

    const ServiceInfo& chosen = currentRecord();
    if (chosen.Mix) {
        dropAhead();
        fillFromMix(chosen);
        return;
    }
    const bool async = overrideAsync.value_or(chosen.Async);
    if (m_ahead) {
        // The request sent ahead is the one a synchronous request would send now: its reply is
        // taken instead, and its turn was taken when it went.
        if (!async && m_ahead->sent.index == CurrentService &&
            m_ahead->sent.plan == planRequest(chosen, batchAfter(0))) {
            takeAhead();
            askAhead();
            return;
        }
        dropAhead();
    }
    sendRequest(async);
    if (!async)
        askAhead();
}

void clsTrueRnd::sendRequest(bool async)
{
    const std::int32_t index = CurrentService;
    {
        // The turn first: nothing of the request is touched while it is not the service's.
        const QScopedValueRollback awaited(m_turnAwaited, index);
        waitForTurn(pacedService());
    }
    if (bWaiting)
        return; // a request sent while this one waited is still out
    if (CurrentService != index) {
        sendRequest(async); // a service chosen meanwhile is asked instead
        return;
    }
    const ServiceInfo& record = currentRecord();
    if (!oHttp)
        oHttp = newRequest();
    // Cleared before open and set only after send: no notification meets a half-built request.
    oHttp->setOnReadyStateChange({});
    BufferLenght = ClampToRange(BufferLenght, record.Amount);
    const std::int32_t batch = batchAfter(0);
    m_askedFor = batch;
    m_secrets.clear();
    m_filled.clear();

    Road road;
    road.async = async;
    road.requestObject = [this] { return oHttp; };
    // Another program may take the turn between the wait and the claim: then the request waits
    // again, unless one was sent or another service chosen meanwhile.
    road.stillToGo = [this, index] { return !bWaiting && CurrentService == index; };
    std::vector<Outgoing> sent;
    try {
        sent = sendOnRoad({index}, batch, road);
    } catch (const WaitAbandoned&) {
        // The user gave the request up: the next call sends a new one on a fresh object.
        oHttp = newRequest();
        throw;
    }
    if (sent.empty()) {
        if (!bWaiting && CurrentService != index)
            sendRequest(async);
        return;
    }
    if (async) {
        oHttp->setOnReadyStateChange([this] { onReadyStateChange(); });
        bWaiting = true;
    } else {
        checkReply(currentRecord());
        askAheadWhileReading();
        TakeReply();
    }
}

std::vector<clsTrueRnd::Outgoing> clsTrueRnd::sendOnRoad(const std::vector<std::int32_t>& indices,
                                                         std::int32_t batch, const Road& road)
{
    std::vector<Outgoing> sent;
    for (const std::int32_t index : indices) {
        const ServiceInfo& record = Services[std::size_t(index - 1)];
        Outgoing out;
        out.index = index;
        out.paced = pacedService(index);
        out.plan = planRequest(record, batch);
        // The keys are taken before anything is sent and masked in every message.
        out.filled = withEnvironment(out.plan, record.Name, out.secrets, m_secretStore.get());
        out.texts = filledTexts(out.plan, out.filled);
        m_secrets.insert(m_secrets.end(), out.secrets.begin(), out.secrets.end());
        m_filled.insert(m_filled.end(), out.texts.begin(), out.texts.end());
        requireSendable(out.filled, record.Name);
        sent.push_back(std::move(out));
    }
    if (m_requestObserver)
        m_requestObserver(); // may raise: nothing has gone yet
    // Each keeps its own pace, and another program may take a turn between the wait and the
    // claim; only when every turn is taken do the requests go, so that they run side by side.
    for (const Outgoing& out : sent) {
        if (road.beforeTurn)
            road.beforeTurn(out);
        for (;;) {
            if (road.waitForTurns) {
                const QScopedValueRollback awaited(m_turnAwaited, out.index);
                waitForTurn(out.paced);
            }
            if (road.stillToGo && !road.stillToGo())
                return {};
            if (m_pacing.takeTurn(out.paced))
                break;
            if (!road.waitForTurns)
                return {}; // not its turn now, and this road does not wait for it
        }
    }
    for (Outgoing& out : sent) {
        out.request = road.requestObject();
        openPlanned(*out.request, out.filled, road.async);
        // The turn counts from the moment the request goes, not from its claim.
        m_pacing.requestSent(out.paced);
        if (m_sentObserver)
            m_sentObserver(out.plan);
        out.request->send(out.filled.body());
    }
    return sent;
}

std::shared_ptr<HttpRequest> clsTrueRnd::sendOnce(std::int32_t Index, std::int32_t length)
{
    if (!IsService(Index) || Services[std::size_t(Index - 1)].Mix)
        throw Error(ErrorKind::SubscriptOutOfRange,
                    QStringLiteral("service %1 is no single service of the catalogue").arg(Index));
    m_secrets.clear();
    m_filled.clear();
    Road road;
    road.requestObject = [this] { return newRequest(); };
    std::vector<Outgoing> sent = sendOnRoad({Index}, length, road);
    keepPause(*sent.front().request, sent.front().paced);
    return sent.front().request;
}

QString clsTrueRnd::maskKeys(const QString& text) const
{
    return m_secrets.empty() ? text : maskSecrets(text, m_secrets, m_filled);
}

QStringList clsTrueRnd::keyNames(std::int32_t Index) const
{
    if (!IsService(Index))
        return {};
    const ServiceInfo& record = Services[std::size_t(Index - 1)];
    if (!record.Mix)
        return quenlar::keyNames(record);
    QStringList names;
    for (const MixSource& source : record.Mix->Sources)
        if (!source.System && IsService(source.Index))
            for (const QString& name : quenlar::keyNames(Services[std::size_t(source.Index - 1)]))
                if (!names.contains(name))
                    names << name;
    return names;
}

bool clsTrueRnd::readsBeyondBuffer() const
{
    return readsBeyondBuffer(vBuffer.size(), nBufferPos);
}

bool clsTrueRnd::readsBeyondBuffer(std::int64_t size, std::int64_t position) const
{
    if (!m_stillToRead)
        return true;
    if (m_reading == Reading::WholeBatches)
        return *m_stillToRead > size - position;
    // Draws read below BufferLenght only: a longer batch's values beyond it are never drawn.
    const std::int64_t end = position + *m_stillToRead;
    return end > std::min<std::int64_t>(size, BufferLenght);
}

std::int32_t clsTrueRnd::batchAfter(std::int64_t before) const
{
    const ServiceInfo& record = currentRecord();
    const std::int32_t full = ClampToRange(BufferLenght, record.Amount);
    if (!m_stillToRead)
        return full;
    const std::int64_t still = std::max<std::int64_t>(*m_stillToRead - before, 1);
    if (still >= full || m_mayPassOver >= full - still)
        return full;
    return ClampToRange(std::int32_t(still + m_mayPassOver), record.Amount);
}

std::int64_t clsTrueRnd::drawnBeforeRefill() const
{
    return drawnBeforeRefill(nBufferPos, BufferLenght);
}

std::int64_t clsTrueRnd::drawnBeforeRefill(std::int64_t first, std::int64_t length) const
{
    if (BufferAccuracy < 1 || length < 1)
        return 0;
    // As the draws go: a draw that finds too few values waits for the next batch before it
    // reads, one that leaves more than BufferReload used asks for it after. Worked out rather
    // than stepped through: a batch holds thousands of draws.
    const std::int64_t step = BufferAccuracy;
    // Draws before one finds too few values: each needs step values below length.
    const std::int64_t beforeWait = first + step - 1 >= length ? 0 : (length - first) / step;
    const auto refills = [&](std::int64_t draws) {
        return double(first + draws * step) / double(length) > BufferReload;
    };
    // The first draw past BufferReload, found from an estimate and checked as the draw checks.
    std::int64_t draws = std::clamp<std::int64_t>(
        std::int64_t((BufferReload * double(length) - double(first)) / double(step)), 1,
        std::max<std::int64_t>(beforeWait, 1));
    while (draws > 1 && refills(draws - 1))
        --draws;
    while (draws <= beforeWait && !refills(draws))
        ++draws;
    return std::min(draws, beforeWait) * step;
}

clsTrueRnd::Cost clsTrueRnd::costOf(std::int64_t values, Reading reading) const
{
    if (values <= 0 || !IsService(CurrentService))
        return {};
    const std::int64_t full = ClampToRange(BufferLenght, currentRecord().Amount);
    if (full < 1)
        return {};
    if (reading == Reading::WholeBatches)
        return {(values + full - 1) / full, values};
    // Each batch but the last is drawn up to its refill, which leaves its end unread; the last
    // asks for what is still read, and is read to its end.
    const std::int64_t drawn = drawnBeforeRefill(0, std::min<std::int64_t>(full, BufferLenght));
    if (values <= full || drawn < 1)
        return {1, std::min(values, full)};
    const std::int64_t refilled = (values - full + drawn - 1) / drawn;
    return {refilled + 1, refilled * full + (values - refilled * drawn)};
}

std::optional<QDateTime> clsTrueRnd::nextTurn() const
{
    const auto until = heldUntil();
    if (!until)
        return std::nullopt;
    return QDateTime::currentDateTimeUtc().addMSecs(
        std::chrono::ceil<std::chrono::milliseconds>(*until - Pacing::Clock::now()).count());
}

bool clsTrueRnd::sureToAskAgain(std::int64_t size, std::int64_t position) const
{
    // A draw past the end of the batch asks for the next one, and so does the refill of the
    // draw that leaves more than BufferReload of it used, as long as the run reads beyond it.
    return m_stillToRead && *m_stillToRead > 0 && readsBeyondBuffer(size, position);
}

void clsTrueRnd::askAhead()
{
    askAheadAfter(vBuffer.size(), nBufferPos, false);
}

void clsTrueRnd::askAheadWhileReading()
{
    // The batch is taken as whole and read from its start, as it is once read when it is; a
    // service that gave another number of values last time may do so again.
    if (m_gaveAskedFor == CurrentService)
        askAheadAfter(m_askedFor, 0, true);
}

void clsTrueRnd::askAheadAfter(std::int64_t size, std::int64_t position, bool unread)
{
    if (m_ahead || bWaiting || !m_eventPump || !IsService(CurrentService))
        return;
    const ServiceInfo& record = currentRecord();
    // A service with a pace of its own gets each request when the run asks for it; the refill
    // of a draw from an asynchronous service asks in its own way; a service that gives fewer
    // values than asked for may give anything next.
    if (record.Mix || record.Interval > 0 || (record.Async && m_reading == Reading::Draws) ||
        size != m_askedFor || size == 0 || !sureToAskAgain(size, position))
        return;
    // The batch the run's own request would ask for then. What a range passes over in this
    // batch is not known before it is read, so its next batch goes ahead only when it is full;
    // so does the next of a batch not read yet, which may hold fewer values than asked for: a
    // full batch is what the run then asks for all the same, and it is sure to ask.
    const std::int64_t before = m_reading == Reading::WholeBatches
                                    ? size - position
                                    : drawnBeforeRefill(position, BufferLenght);
    const std::int32_t batch = batchAfter(before);
    if ((m_mayPassOver > 0 || unread) && batch < ClampToRange(BufferLenght, record.Amount))
        return;
    const std::vector<Secret> secrets = m_secrets;
    const std::vector<FilledText> filled = m_filled;
    Road road;
    road.async = true;
    road.waitForTurns = false;
    road.requestObject = [this] { return newRequest(); };
    std::vector<Outgoing> sent;
    try {
        sent = sendOnRoad({CurrentService}, batch, road);
    } catch (...) {
        // A request that cannot go ahead goes when the run asks for it, and fails there; so
        // does whatever the request observer raised.
        sent.clear();
    }
    // The messages of the batch being read still mask what its request carried.
    m_secrets = secrets;
    m_filled = filled;
    if (!sent.empty())
        m_ahead = Ahead{std::move(sent.front()), batch};
}

void clsTrueRnd::takeAhead()
{
    Ahead ahead = std::move(*m_ahead);
    m_ahead.reset();
    m_askedFor = ahead.batch;
    m_secrets = ahead.sent.secrets;
    m_filled = ahead.sent.texts;
    try {
        awaitAll({ahead.sent.request});
    } catch (const WaitAbandoned&) {
        ahead.sent.request->setOnReadyStateChange({});
        throw;
    }
    if (oHttp)
        oHttp->setOnReadyStateChange({});
    oHttp = std::move(ahead.sent.request);
    try {
        checkReply(currentRecord());
    } catch (const Error&) {
        oHttp = newRequest();
        throw;
    }
    askAheadWhileReading();
    TakeReply();
}

void clsTrueRnd::dropAhead()
{
    if (!m_ahead)
        return;
    m_ahead->sent.request->setOnReadyStateChange({});
    m_ahead.reset();
}

Error clsTrueRnd::masked(const Error& error) const
{
    return m_secrets.empty() ? error
                             : error.rephrased(maskSecrets(error.message(), m_secrets, m_filled));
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
    keepAskedWait(request, record, paced);
    const int status = request.status();
    if (status < 200 || status > 299) {
        const QString body =
            replyExcerpt(request.responseText().simplified(), request.responseBody(), 200);
        // The status that says "not with this key": the key is what the user can change.
        if (QStringList keys = quenlar::keyNames(record);
            !keys.isEmpty() && (status == 401 || status == 403))
            throw Error(ErrorKind::RequestFailed,
                        QStringLiteral("service \"%1\" refused the %2 %3, answering with HTTP "
                                       "status %4%5")
                            .arg(record.Name,
                                 keys.size() == 1 ? QStringLiteral("key") : QStringLiteral("keys"),
                                 keys.join(QStringLiteral(", ")), QString::number(status),
                                 body.isEmpty() ? QString() : QStringLiteral(": ") + body),
                        keys);
        throw Error(ErrorKind::RequestFailed,
                    QStringLiteral("service \"%1\" answered with HTTP status %2%3%4")
                        .arg(record.Name, QString::number(status),
                             body.isEmpty() ? QString() : QStringLiteral(": ") + body,
                             status == 429 || status == 503 ? holdOff(request, paced) : QString()));
    }
    if (const std::optional<QString> words = refusalWords(record.Signals, request))
        throw Error(
            ErrorKind::RequestFailed,
            QStringLiteral("service \"%1\" refused the request: %2").arg(record.Name, *words));
}

void clsTrueRnd::keepAskedWait(const HttpRequest& request, const ServiceInfo& record,
                               const PacedService& paced)
{
    if (const auto wait = askedWait(record.Signals, request))
        m_pacing.holdFor(paced, *wait);
    std::vector<Allowance> left =
        toldAllowances(record.Signals, request, QDateTime::currentMSecsSinceEpoch());
    if (!left.empty())
        m_pacing.told(paced, std::move(left));
}

std::vector<Allowance> clsTrueRnd::allowancesTold(std::int32_t Index) const
{
    if (!IsService(Index))
        return {};
    // Only a service that tells it is looked up: the pace state is not opened for nothing.
    const std::vector<ReplySignal>& signalList = Services[std::size_t(Index - 1)].Signals;
    if (std::none_of(signalList.begin(), signalList.end(),
                     [](const ReplySignal& signal) { return signal.Kind == SignalKind::Left; }))
        return {};
    return m_pacing.lastTold(pacedService(Index));
}

std::optional<clsTrueRnd::Shortfall> clsTrueRnd::shortfall(std::optional<double> values) const
{
    if (!IsService(CurrentService))
        return std::nullopt;
    constexpr qint64 kDayMs = 24 * 60 * 60 * 1000;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const ServiceInfo& record = currentRecord();
    const double batch = std::max(1, ClampToRange(BufferLenght, record.Amount));
    const double read = values.value_or(batch);
    const double range = double(record.Number.Max) - double(record.Number.Min) + 1;
    for (const Allowance& told : allowancesTold(CurrentService)) {
        if (now - told.at > kDayMs)
            continue; // long since topped up, most likely
        const double needs = told.unit == QLatin1String("requests") ? std::ceil(read / batch)
                             : told.unit == QLatin1String("bits")
                                 ? read * (range > 1 ? std::log2(range) : 0.0)
                                 : read;
        if (needs > told.amount)
            return Shortfall{told, needs};
    }
    return std::nullopt;
}

void clsTrueRnd::keepPause(const HttpRequest& request, const PacedService& paced)
{
    if (!request.transportError().isEmpty())
        return;
    keepAskedWait(request, Services[std::size_t(paced.index - 1)], paced);
    if (request.status() == 429 || request.status() == 503)
        holdOff(request, paced);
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
