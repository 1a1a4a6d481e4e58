// SPDX-License-Identifier: GPL-3.0-or-later
#include "test_window/LiveStatistics.h"

#include "random_source/clsTrueRnd.h"
#include "random_source/RawBuffer.h"

#include <cmath>

namespace quenlar {

// Both addBatch and addDrawn call this first, so every value is counted under the service that is
// current when it arrives. The same service as before leaves every figure as it is.
void LiveStatistics::followService(const clsTrueRnd& source)
{
    if (source.CurrentService == m_service)
        return;
    const std::optional<ServiceInfo> record = source.ServiceRecord(source.CurrentService);
    // m_service is 0 only before the first value, so the first service sets no reason and
    // freshReason stays empty.
    if (m_service != 0)
        m_freshReason = QStringLiteral("Started afresh: the service changed.");
    m_service = source.CurrentService;
    // Without a record the name is empty and the limits are 0 to 0.
    m_serviceName = record ? record->Name : QString();
    m_min = record ? record->Number.Min : 0;
    m_max = record ? record->Number.Max : 0;
    m_left.clear();
    // Both statistics are dropped, not refilled; the next value rebuilds them with the new limits.
    m_raw.reset();
    m_drawn.reset();
    m_rawNotNumbers = 0;
}

void LiveStatistics::addBatch(const RawBuffer& batch, const clsTrueRnd& source)
{
    followService(source);
    // Built lazily, with the limits that followService has just taken.
    if (!m_raw)
        m_raw.emplace(m_min, m_max);
    const qsizetype size = batch.size();
    // Set by every batch, so it tells what the last batch held, not all of them.
    m_rawAreBytes = batch.holdsBytes();
    if (m_rawAreBytes) {
        for (qsizetype i = 0; i < size; ++i)
            m_raw->addByte(batch.byteAt(i));
    } else if (batch.holdsTexts()) {
        for (qsizetype i = 0; i < size; ++i) {
            const double value = batch.numberAt(i);
            // A text that reads as no number is only counted apart, since the statistics cannot
            // place it.
            if (std::isnan(value))
                ++m_rawNotNumbers;
            else
                m_raw->add(value);
        }
    }
    ++m_revision;
}

void LiveStatistics::addDrawn(double number, const clsTrueRnd& source)
{
    followService(source);
    // A change of accuracy makes the drawn figures start afresh, under the limits followService
    // took.
    if (!m_drawn || source.BufferAccuracy != m_accuracy) {
        if (m_drawn)
            m_freshReason =
                QStringLiteral("Drawn numbers started afresh: the accuracy changed from %1 to %2.")
                    .arg(m_accuracy)
                    .arg(source.BufferAccuracy);
        m_accuracy = source.BufferAccuracy;
        m_drawn.emplace(m_min, m_max, m_accuracy, Bins);
    }
    m_drawn->add(number);
    ++m_revision;
}

void LiveStatistics::clear(const QString& reason)
{
    m_raw.reset();
    m_drawn.reset();
    m_rawNotNumbers = 0;
    m_freshReason = reason;
    ++m_revision;
}

} // namespace quenlar
