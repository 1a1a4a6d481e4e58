// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ResponsiveHttpRequest.h"

#include <stdexcept>
#include <utility>

namespace quenlar {

namespace {

// Ends a blocked wait however send leaves.
class BlockedWait {
public:
    explicit BlockedWait(EventPump& pump)
        : m_pump(pump)
    {
        m_pump.beginBlockedWait();
    }
    ~BlockedWait() { m_pump.endBlockedWait(); }
    BlockedWait(const BlockedWait&) = delete;
    BlockedWait& operator=(const BlockedWait&) = delete;

private:
    EventPump& m_pump;
};

} // namespace

ResponsiveHttpRequest::ResponsiveHttpRequest(std::shared_ptr<HttpRequest> inner,
                                             std::shared_ptr<EventPump> pump)
    : m_inner(std::move(inner))
    , m_pump(std::move(pump))
{
}

void ResponsiveHttpRequest::open(const QString& method, const QString& url, bool async)
{
    if (m_abandoned)
        throw std::logic_error("the request object was abandoned when the program began to close");
    m_url = url;
    m_async = async;
    m_inner->open(method, url, true);
}

void ResponsiveHttpRequest::send(const QString& body)
{
    m_inner->send(body);
    if (m_async || m_inner->readyState() == Done)
        return;
    BlockedWait wait(*m_pump);
    while (m_inner->readyState() != Done) {
        if (m_pump->quitting()) {
            // Dropping the wrapped object stops its transfer without waiting for the service.
            m_inner->setOnReadyStateChange({});
            m_inner.reset();
            m_abandoned = true;
            return;
        }
        m_pump->processWhileBlocked();
    }
}

int ResponsiveHttpRequest::readyState() const
{
    return m_abandoned ? Done : m_inner->readyState();
}

int ResponsiveHttpRequest::status() const
{
    return m_abandoned ? 0 : m_inner->status();
}

QString ResponsiveHttpRequest::transportError() const
{
    return m_abandoned ? QStringLiteral("The request to %1 was abandoned: the program is closing")
                             .arg(m_url)
                       : m_inner->transportError();
}

QString ResponsiveHttpRequest::responseText() const
{
    return m_abandoned ? QString() : m_inner->responseText();
}

QByteArray ResponsiveHttpRequest::responseBody() const
{
    return m_abandoned ? QByteArray() : m_inner->responseBody();
}

void ResponsiveHttpRequest::setRequestHeader(const QString& name, const QString& value)
{
    if (m_abandoned)
        throw std::logic_error("the request object was abandoned when the program began to close");
    m_inner->setRequestHeader(name, value);
}

QString ResponsiveHttpRequest::contentType() const
{
    return m_abandoned ? QString() : m_inner->contentType();
}

QString ResponsiveHttpRequest::responseHeader(const QString& name) const
{
    return m_abandoned ? QString() : m_inner->responseHeader(name);
}

void ResponsiveHttpRequest::setOnReadyStateChange(std::function<void()> handler)
{
    if (m_inner)
        m_inner->setOnReadyStateChange(std::move(handler));
}

HttpRequestFactory responsiveRequestFactory(HttpRequestFactory makeRequest,
                                            std::shared_ptr<EventPump> pump)
{
    return [makeRequest = std::move(makeRequest),
            pump = std::move(pump)]() -> std::shared_ptr<HttpRequest> {
        auto inner = makeRequest();
        if (!inner)
            return nullptr;
        return std::make_shared<ResponsiveHttpRequest>(std::move(inner), pump);
    };
}

} // namespace quenlar
