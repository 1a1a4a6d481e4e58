// SPDX-License-Identifier: GPL-3.0-or-later
// Reading replies into the buffer, through the staged reading of ReplyReading.
#include "random_source/clsTrueRnd.h"

#include "random_source/HexText.h"
#include "random_source/ReplyReading.h"

#include <QScopedValueRollback>

#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace quenlar {

namespace {

// A reply longer than this (in characters, or in bytes before it is decoded) is decoded and
// read on a thread of its own: a few milliseconds of reading on the window's thread at most.
constexpr qsizetype kReadAsideFrom = 512 * 1024;

// A reply that cannot be read is the service's doing: say which.
Error ofService(const ServiceInfo& record, const Error& e)
{
    return Error(e.kind(), QStringLiteral("service \"%1\": %2").arg(record.Name, e.message()));
}

// A reply read on a thread of its own; shared with it, so that a wait given up leaves the
// thread nothing it could touch that has gone.
struct ReadingAside {
    std::mutex mutex;
    bool done = false;
    std::optional<TextValues> values;
    std::optional<Error> error; // of the reading
    std::exception_ptr failure; // of the decoding, or no Error
};

} // namespace

QString clsTrueRnd::HexDecode(const QString& text)
{
    return hexDecode(text);
}

void clsTrueRnd::ApplyReplacements(QString& text, const QString& rules)
{
    applyReplacements(text, rules);
}

void clsTrueRnd::TakeReply()
{
    const ServiceInfo& record = currentRecord();
    if (record.Method == ReadMethod::Bytes) {
        vBuffer = RawBuffer(oHttp->responseBody());
        nBufferPos = 0;
    } else {
        const QByteArray body = oHttp->responseBody();
        if (m_eventPump && body.size() >= kReadAsideFrom) {
            vBuffer = RawBuffer(readAside(record, oHttp->responseTextTask(), body));
            nBufferPos = 0;
        } else {
            readResponse(oHttp->responseText(), body);
        }
    }
    m_gaveAskedFor = vBuffer.size() == m_askedFor ? CurrentService : 0;
    if (m_batchObserver)
        m_batchObserver(vBuffer);
    oHttp = newRequest();
}

RawBuffer clsTrueRnd::replyValues(const HttpRequest& request, const ServiceInfo& record) const
{
    if (record.Method == ReadMethod::Bytes)
        return RawBuffer(request.responseBody());
    try {
        return RawBuffer(readTextReply(record, request.responseText(), m_readNumber));
    } catch (const Error& e) {
        throw ofService(record, e);
    }
}

void clsTrueRnd::ReadResponse(const QString& text)
{
    readResponse(text, {});
}

void clsTrueRnd::readResponse(const QString& text, const QByteArray& body)
{
    const ServiceInfo& record = currentRecord();
    if (text.size() >= kReadAsideFrom && m_eventPump) {
        vBuffer = RawBuffer(readAside(
            record, [text] { return text; }, body));
    } else {
        try {
            RawBuffer next(readTextReply(record, text, m_readNumber, nullptr, body, m_valueReading,
                                         std::move(m_spareRoom)));
            m_spareRoom = std::exchange(vBuffer, std::move(next)).releaseRoom();
        } catch (const Error& e) {
            throw ofService(record, e);
        }
    }
    nBufferPos = 0;
}

} // namespace quenlar

namespace quenlar {

TextValues clsTrueRnd::readAside(const ServiceInfo& record, std::function<QString()> decode,
                                 const QByteArray& body)
{
    auto reading = std::make_shared<ReadingAside>();
    // The thread gets copies: the reply's bytes are shared, not copied.
    std::thread([reading, record, decode = std::move(decode), body, readNumber = m_readNumber,
                 valueReading = m_valueReading, wake = m_eventPump->wakerForOtherThreads()] {
        std::optional<TextValues> values;
        std::optional<Error> error;
        std::exception_ptr failure;
        try {
            const QString text = decode();
            try {
                values = readTextReply(record, text, readNumber, nullptr, body, valueReading);
            } catch (const Error& e) {
                error = e;
            }
        } catch (...) {
            failure = std::current_exception();
        }
        {
            const std::lock_guard lock(reading->mutex);
            reading->values = std::move(values);
            reading->error = std::move(error);
            reading->failure = failure;
            reading->done = true;
        }
        if (wake)
            wake(); // the wait sees it now, not at its next event
    }).detach();

    // Waits as a synchronous request does: the window paints and can be closed or stopped,
    // and nothing else of the program runs, a second take of this reply included.
    const QScopedValueRollback readingReply(m_readingReply, true);
    const BlockedWait wait(*m_eventPump);
    for (;;) {
        if (m_eventPump->quitting() || m_eventPump->waitsAbandoned())
            throw WaitAbandoned{};
        {
            const std::lock_guard lock(reading->mutex);
            if (reading->done)
                break;
        }
        m_eventPump->processWhileBlocked();
    }
    const std::lock_guard lock(reading->mutex);
    if (reading->failure)
        std::rethrow_exception(reading->failure);
    if (reading->error)
        throw ofService(record, *reading->error);
    return std::move(*reading->values);
}

} // namespace quenlar
