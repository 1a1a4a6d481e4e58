// SPDX-License-Identifier: GPL-3.0-or-later
// Drawing numbers from the buffer.
#include "random_source/clsTrueRnd.h"
#include "random_source/Excerpt.h"

#include <QScopeGuard>

#include <cmath>

namespace quenlar {

namespace {

bool mustWait(std::int32_t position, std::int32_t accuracy, std::int32_t length)
{
    return checkedSub(checkedAdd(position, accuracy), 1) >= length;
}

} // namespace

double clsTrueRnd::RandomNumber()
{
    try {
        return drawNumber();
    } catch (const Error& e) {
        throw masked(e); // a reply may echo what the request carried
    }
}

double clsTrueRnd::drawNumber()
{
    if (mustWait(nBufferPos, BufferAccuracy, BufferLenght)) {
        // Counted as waiting, so that asynchronous failures reach this draw.
        ++m_drawsWaiting;
        const auto waiting = qScopeGuard([this] { --m_drawsWaiting; });
        m_asyncError.reset();
        do
            waitForData();
        while (mustWait(nBufferPos, BufferAccuracy, BufferLenght));
    }

    const ServiceInfo& record = currentRecord();
    const double sum = SumRange(vBuffer, nBufferPos, BufferAccuracy);
    const std::int32_t low = checkedMul(record.Number.Min, BufferAccuracy);
    const std::int32_t span = checkedSub(record.Number.Max, record.Number.Min);
    const double above = sum - double(low);
    if (span == 0 || BufferAccuracy == 0) {
        const bool zeroByZero = span == 0 ? above == 0 : above / double(span) == 0;
        if (zeroByZero)
            throw Error(
                ErrorKind::Overflow,
                QStringLiteral("the draw divides 0 by 0 (value limits %1 to %2, accuracy %3)")
                    .arg(record.Number.Min)
                    .arg(record.Number.Max)
                    .arg(BufferAccuracy));
        throw Error(ErrorKind::DivisionByZero,
                    QStringLiteral("the draw divides by zero (value limits %1 to %2, accuracy %3)")
                        .arg(record.Number.Min)
                        .arg(record.Number.Max)
                        .arg(BufferAccuracy));
    }
    const double result = (above / double(span)) / double(BufferAccuracy);
    if (!std::isfinite(result))
        throw Error(ErrorKind::Overflow,
                    QStringLiteral("the drawn number is beyond the range of a double"));

    nBufferPos = checkedAdd(nBufferPos, BufferAccuracy);
    if (m_stillToRead)
        *m_stillToRead -= BufferAccuracy;
    // A service's pace holds the refill back: a draw that needs it waits for it instead. A
    // run that told what it still reads asks for no batch when this one holds all of it.
    if (BufferUsed() > BufferReload && (bWaiting || (readsBeyondBuffer() && mayRequestNow())))
        UpdateBuffer();
    return result;
}

void clsTrueRnd::waitForData()
{
    if (!m_eventPump)
        throw Error(ErrorKind::ObjectNotSet,
                    QStringLiteral("the draw cannot wait for data: the random source was "
                                   "given no event pump"));
    if (m_eventPump->quitting() || m_eventPump->waitsAbandoned())
        throw WaitAbandoned{};
    if (!bWaiting) {
        // Nobody else will fill the buffer: ask for the batch, unless no batch can do.
        const ServiceInfo& record = currentRecord();
        const std::int32_t batch = ClampToRange(BufferLenght, record.Amount);
        if (BufferAccuracy > batch)
            throw Error(ErrorKind::InvalidArgument,
                        QStringLiteral("a draw needs %1 values, but a batch of service \"%2\" "
                                       "holds at most %3")
                            .arg(BufferAccuracy)
                            .arg(record.Name)
                            .arg(batch));
        UpdateBuffer();
        if (!mustWait(nBufferPos, BufferAccuracy, BufferLenght))
            return;
    }
    m_eventPump->processEvents();
    if (m_asyncError) {
        const Error error = *m_asyncError;
        m_asyncError.reset();
        throw error;
    }
    if (!mustWait(nBufferPos, BufferAccuracy, BufferLenght))
        return;
    m_eventPump->pause(std::chrono::milliseconds(10));
    if (bWaiting)
        UpdateBuffer(); // takes a reply whose notification has already come and gone
}

double clsTrueRnd::SumRange(const RawBuffer& values, std::int32_t first, std::int32_t count) const
{
    const std::int32_t last = checkedSub(checkedAdd(first, count), 1);
    double sum = 0.0;
    if (first > last)
        return sum;
    if (values.holdsNothing())
        throw Error(ErrorKind::TypeMismatch, QStringLiteral("the buffer holds no values yet"));
    const qsizetype size = values.size();
    if (first >= 0 && last < size && values.holdsTexts()) {
        // Every value there and read when the batch was taken: added in the same order. A
        // value that is no number, or was not read, takes the way below, which tells why.
        for (std::int32_t i = first; i <= last; ++i)
            sum += values.numberAt(i);
        if (!std::isnan(sum))
            return sum;
        sum = 0.0;
    }
    for (std::int32_t i = first;; i = checkedAdd(i, 1)) {
        if (i < 0 || i >= size) {
            // A service that sends fewer values than asked for leaves the draw short.
            if (i >= size && m_askedFor > size)
                throw Error(ErrorKind::SubscriptOutOfRange,
                            QStringLiteral("service \"%1\" sent %2 values of the %3 asked for, "
                                           "and this draw needs more; a smaller buffer length, "
                                           "or Update, helps")
                                .arg(currentRecord().Name)
                                .arg(size)
                                .arg(m_askedFor));
            throw Error(ErrorKind::SubscriptOutOfRange,
                        QStringLiteral("the buffer holds %1 values; value %2 does not exist")
                            .arg(size)
                            .arg(i + 1));
        }
        if (values.holdsBytes()) {
            sum += values.byteAt(i);
        } else {
            double number = values.numberAt(i);
            if (std::isnan(number)) {
                // Read when the batch was taken and found no number: reading it again
                // raises that error here, at the draw that reaches it.
                try {
                    number = m_readNumber(values.textAt(i));
                } catch (const Error& e) {
                    throw Error(e.kind(),
                                QStringLiteral("service \"%1\", value %2 of the "
                                               "buffer: %3")
                                    .arg(currentRecord().Name)
                                    .arg(i + 1)
                                    .arg(noNumberReason(values.textAt(i), values.textReply(), e)));
                }
            }
            sum += number;
        }
        if (i == last)
            break;
    }
    return sum;
}

void clsTrueRnd::bufferLengthZero() const
{
    throw Error(nBufferPos == 0 ? ErrorKind::Overflow : ErrorKind::DivisionByZero,
                QStringLiteral("the buffer length is 0"));
}

} // namespace quenlar
