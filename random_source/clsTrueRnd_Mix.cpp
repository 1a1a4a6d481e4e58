// SPDX-License-Identifier: GPL-3.0-or-later
// Mixes: a batch made of the batches of several services and the machine's generator.
#include "random_source/clsTrueRnd.h"

#include "random_source/MixValues.h"

#include <QScopedValueRollback>
#include <QStringList>

#include <algorithm>
#include <chrono>

namespace quenlar {

namespace {

Error inMix(const ServiceInfo& mix, const Error& error)
{
    return error.rephrased(QStringLiteral("mix \"%1\": %2").arg(mix.Name, error.message()));
}

} // namespace

void clsTrueRnd::fillFromMix(const ServiceInfo& chosen)
{
    // A wait for a turn lets events run; an Update clicked meanwhile finds the batch on its way.
    if (m_gathering)
        return;
    const QScopedValueRollback gathering(m_gathering, true);
    const ServiceInfo mix = chosen; // the record must outlive any wait
    BufferLenght = ClampToRange(BufferLenght, mix.Amount);
    const std::int32_t batch = batchAfter(0);
    m_askedFor = batch;
    m_secrets.clear();
    m_filled.clear();

    std::vector<std::int64_t> values;
    if (mix.Mix->Mode == MixMode::All) {
        try {
            values = sumModulo(gather(mix, mix.Mix->Sources, batch), mix.Number);
        } catch (const Error& e) {
            throw inMix(mix, e);
        }
    } else {
        QStringList reasons;
        QStringList refused; // the keys refused by any of the sources
        const auto& sources = mix.Mix->Sources;
        for (std::size_t i = 0; i < sources.size(); ++i) {
            try {
                values = std::move(gather(mix, {sources[i]}, batch).front());
                break;
            } catch (const Error& e) {
                const QString reason = masked(e).message();
                reasons << reason;
                for (const QString& key : e.refusedKeys())
                    if (!refused.contains(key))
                        refused << key;
                if (i + 1 == sources.size())
                    throw Error(ErrorKind::RequestFailed,
                                QStringLiteral("mix \"%1\": every source failed: %2")
                                    .arg(mix.Name, reasons.join(QStringLiteral("; "))),
                                refused);
                if (m_fallbackObserver)
                    m_fallbackObserver(QStringLiteral("mix \"%1\": %2; %3 is asked instead")
                                           .arg(mix.Name, reason, mixSourceName(sources[i + 1])));
            }
        }
    }
    vBuffer = RawBuffer(asTextValues(values));
    nBufferPos = 0;
    if (m_batchObserver)
        m_batchObserver(vBuffer);
}

std::vector<std::vector<std::int64_t>> clsTrueRnd::gather(const ServiceInfo& mix,
                                                          const std::vector<MixSource>& sources,
                                                          std::int32_t batch)
{
    std::vector<std::int32_t> indices;
    for (const MixSource& source : sources)
        if (!source.System)
            indices.push_back(source.Index);
    Road road;
    // Asynchronous whatever the service says: the requests must overlap.
    road.async = true;
    road.requestObject = [this] { return newRequest(); };
    if (mix.Mix->Mode == MixMode::First)
        road.beforeTurn = [this](const Outgoing& out) {
            // A source that asked for a pause is passed over, not waited for.
            if (const auto until = heldUntil(out.paced);
                until && *until - Pacing::Clock::now() > out.paced.interval)
                throw Error(
                    ErrorKind::RequestFailed,
                    QStringLiteral("service \"%1\" asked for a pause, which lasts "
                                   "another %2 s")
                        .arg(Services[std::size_t(out.index - 1)].Name)
                        .arg(std::chrono::ceil<std::chrono::seconds>(*until - Pacing::Clock::now())
                                 .count()));
        };
    std::vector<Outgoing> sent;
    try {
        sent = sendOnRoad(indices, batch, road);
        std::vector<std::shared_ptr<HttpRequest>> requests;
        for (const Outgoing& out : sent)
            requests.push_back(out.request);
        awaitAll(requests);

        std::vector<std::vector<std::int64_t>> batches;
        auto next = sent.begin();
        for (const MixSource& source : sources) {
            if (source.System) {
                batches.push_back(systemValues(std::size_t(batch), mix.Number));
                continue;
            }
            const ServiceInfo& record = Services[std::size_t(source.Index - 1)];
            checkReply(*next->request, record, pacedService(source.Index));
            batches.push_back(wholeValues(replyValues(*next->request, record), mix.Number,
                                          mixSourceName(source)));
            ++next;
        }
        return batches;
    } catch (const Error&) {
        for (const Outgoing& out : sent)
            if (out.request)
                out.request->setOnReadyStateChange({});
        throw;
    }
}

void clsTrueRnd::awaitAll(const std::vector<std::shared_ptr<HttpRequest>>& requests)
{
    const auto allDone = [&] {
        return std::all_of(requests.begin(), requests.end(), [](const auto& request) {
            return request->readyState() == HttpRequest::Done;
        });
    };
    if (allDone())
        return;
    if (!m_eventPump)
        throw Error(ErrorKind::ObjectNotSet,
                    QStringLiteral("the mix cannot wait for its sources: the random source was "
                                   "given no event pump"));
    // A reply that is there or close is taken on this thread, which waits anyway: that spares
    // the hand-over from a worker thread and the wait's own set-up, most of the time a batch
    // takes from a service nearby. Briefly, since the window does not paint meanwhile.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(5);
    for (const auto& request : requests) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0 || m_eventPump->quitting() || m_eventPump->waitsAbandoned())
            break;
        if (request->readyState() != HttpRequest::Done)
            request->finishHere(left);
    }
    if (allDone())
        return;
    const BlockedWait wait(*m_eventPump);
    while (!allDone()) {
        if (m_eventPump->quitting() || m_eventPump->waitsAbandoned())
            throw WaitAbandoned{};
        m_eventPump->processWhileBlocked();
    }
}

} // namespace quenlar
