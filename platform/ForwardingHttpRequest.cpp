// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ForwardingHttpRequest.h"

#include <utility>

namespace quenlar {

// Shares ownership of the request object every call is handed to, until setWrapped puts another in
// its place.
ForwardingHttpRequest::ForwardingHttpRequest(std::shared_ptr<HttpRequest> wrapped)
    : m_wrapped(std::move(wrapped))
{
}

void ForwardingHttpRequest::open(const QString& method, const QString& url, bool async)
{
    m_wrapped->open(method, url, async);
}

void ForwardingHttpRequest::send(const QString& body)
{
    m_wrapped->send(body);
}

int ForwardingHttpRequest::readyState() const
{
    return m_wrapped->readyState();
}

int ForwardingHttpRequest::status() const
{
    return m_wrapped->status();
}

QString ForwardingHttpRequest::transportError() const
{
    return m_wrapped->transportError();
}

QString ForwardingHttpRequest::responseText() const
{
    return m_wrapped->responseText();
}

// Forwarded rather than left to HttpRequest's default, which would decode here through
// responseText; the wrapped object's own task may decode elsewhere.
std::function<QString()> ForwardingHttpRequest::responseTextTask() const
{
    return m_wrapped->responseTextTask();
}

QByteArray ForwardingHttpRequest::responseBody() const
{
    return m_wrapped->responseBody();
}

// HttpRequest's defaults for contentType and responseHeader answer empty; forwarding lets the
// wrapped object's answer reach the caller.
QString ForwardingHttpRequest::contentType() const
{
    return m_wrapped->contentType();
}

// HttpRequest's default throws std::logic_error; forwarding leaves the choice to the wrapped
// object, so it throws only if that object cannot send headers.
void ForwardingHttpRequest::setRequestHeader(const QString& name, const QString& value)
{
    m_wrapped->setRequestHeader(name, value);
}

void ForwardingHttpRequest::setTimeout(std::chrono::milliseconds limit)
{
    m_wrapped->setTimeout(limit);
}

QString ForwardingHttpRequest::responseHeader(const QString& name) const
{
    return m_wrapped->responseHeader(name);
}

void ForwardingHttpRequest::setOnReadyStateChange(std::function<void()> handler)
{
    m_wrapped->setOnReadyStateChange(std::move(handler));
}

void ForwardingHttpRequest::finishHere(std::chrono::milliseconds patience)
{
    m_wrapped->finishHere(patience);
}

// Only the pointer changes: a handler set on the old object stays with it, which is why
// ResponsiveHttpRequest::send clears that handler before calling this.
void ForwardingHttpRequest::setWrapped(std::shared_ptr<HttpRequest> wrapped)
{
    m_wrapped = std::move(wrapped);
}

} // namespace quenlar
