// SPDX-License-Identifier: GPL-3.0-or-later
#include "random_source/FairDrawFeed.h"

#include "random_source/clsTrueRnd.h"
#include "random_source/Error.h"
#include "random_source/WholeValue.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace quenlar {

// Needs the current service's record: without one there are no limits to check values against and
// no base to draw in, so the feed cannot be built.
FairDrawFeed::FairDrawFeed(clsTrueRnd& rnd, bool keepValues)
    : m_rnd(rnd)
    , m_keep(keepValues)
{
    const std::optional<ServiceInfo> service = rnd.ServiceRecord(rnd.CurrentService);
    if (!service)
        throw Error(ErrorKind::ObjectNotSet, QStringLiteral("no service is selected to draw from"));
    m_serviceName = service->Name;
    m_low = service->Number.Min;
    m_high = service->Number.Max;
    // At most one value (equal limits), or none (reversed limits), would make base() 1 or less,
    // and no draw can be made from that.
    if (m_high <= m_low)
        throw Error(ErrorKind::InvalidArgument,
                    QStringLiteral("service \"%1\" delivers values from %2 to %3, which draw "
                                   "nothing: a fair draw needs at least two")
                        .arg(m_serviceName)
                        .arg(m_low)
                        .arg(m_high));
}

double FairDrawFeed::fewestValues(const FairDraw& draw)
{
    // The bits the draw needs divided by the bits each value carries, rounded up; for example, 10
    // bits from a base of 6 (about 2.585 bits each) gives 3.87, so 4. Subtracting 1e-9 first keeps
    // a quotient that should be whole, such as 8 bits over base 4 giving 4, from rounding up to 5
    // through floating-point error.
    return std::ceil(draw.entropy() / std::log2(double(draw.base())) - 1e-9);
}

void FairDrawFeed::run(FairDraw& draw, const Hooks& hooks)
{
    // at == size starts the first pass with no batch, so the first value is always taken from a
    // fresh request.
    const RawBuffer* buffer = nullptr;
    qsizetype at = 0;
    qsizetype size = 0;
    while (!(hooks.stopped && hooks.stopped())) {
        // Passes on every result the draw can already give before checking for completion, so the
        // last results are delivered before the loop ends.
        for (std::uint64_t index = 0; draw.next(index);)
            hooks.result(index);
        if (draw.complete())
            break;
        if (at == size) {
            if (hooks.beforeRequest)
                hooks.beforeRequest();
            // Told what the rest of the draw surely takes and what it may, the random source
            // asks for no more than that and for the next batch early when it is sure to.
            const FairDraw::ValuesAhead ahead = draw.valuesAhead();
            // At least one value is surely wanted here, because the draw is not complete. Example:
            // fewest 3 and most 10 asks for 3 sure and 7 more that may be wanted; a most below the
            // sure count gives 0 more.
            const std::uint64_t sure = std::max<std::uint64_t>(ahead.fewest, 1);
            m_rnd.setStillToRead(std::int64_t(sure), clsTrueRnd::Reading::WholeBatches,
                                 std::int64_t(std::max(ahead.most, sure) - sure));
            m_rnd.UpdateBuffer(false);
            buffer = &m_rnd.buffer();
            size = buffer->size();
            at = 0;
            if (size == 0)
                throw Error(ErrorKind::InvalidArgument,
                            QStringLiteral("service \"%1\" delivered a batch without values")
                                .arg(m_serviceName));
            if (hooks.batchTaken)
                hooks.batchTaken();
        }
        const std::int64_t value = wholeValue(*buffer, at, m_readNumber, m_rnd);
        // Incremented before the check below, so its message counts values from 1.
        ++at;
        if (value < m_low || value > m_high)
            throw Error(ErrorKind::InvalidArgument,
                        QStringLiteral("value %1 of the batch, %2, lies outside the service's "
                                       "value limits %3 to %4")
                            .arg(at)
                            .arg(value)
                            .arg(m_low)
                            .arg(m_high));
        if (m_keep)
            m_values.push_back(value);
        // Passes the offset from the low limit, 0 to base() - 1, as the draw's digit.
        draw.add(std::uint64_t(value - m_low));
    }
}

} // namespace quenlar
