// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ResponsiveHttpRequest.h"

#include <stdexcept>
#include <utility>

namespace quenlar {

namespace {

// What stands in for a request given up when the program began to close or the user stopped
// the wait: a failed transfer with no reply, which takes no new request.
class AbandonedRequest final : public HttpRequest {
public:
    AbandonedRequest(QString url, QString why)
        : m_url(std::move(url))
        , m_why(std::move(why))
    {
    }

    void open(const QString&, const QString&, bool) override { refuse(); }
    void send(const QString&) override { refuse(); }
    int readyState() const override { return Done; }
    int status() const override { return 0; }
    QString transportError() const override
    {
        return QStringLiteral("The request to %1 was abandoned: %2").arg(m_url, m_why);
    }
    QString responseText() const override { return {}; }
    QByteArray responseBody() const override { return {}; }
    QString contentType() const override { return {}; }
    void setRequestHeader(const QString&, const QString&) override { refuse(); }
    void setTimeout(std::chrono::milliseconds) override { refuse(); }
    QString responseHeader(const QString&) const override { return {}; }
    void setOnReadyStateChange(std::function<void()>) override {}

private:
    [[noreturn]] static void refuse()
    {
        throw std::logic_error("the request object was abandoned: its request was given up");
    }

    QString m_url;
    QString m_why;
};

} // namespace

ResponsiveHttpRequest::ResponsiveHttpRequest(std::shared_ptr<HttpRequest> inner,
                                             std::shared_ptr<EventPump> pump)
    : ForwardingHttpRequest(std::move(inner))
    , m_pump(std::move(pump))
{
}

void ResponsiveHttpRequest::open(const QString& method, const QString& url, bool async)
{
    m_url = url;
    m_async = async;
    wrapped().open(method, url, true);
}

void ResponsiveHttpRequest::send(const QString& body)
{
    wrapped().send(body);
    if (m_async || wrapped().readyState() == Done)
        return;
    BlockedWait wait(*m_pump);
    while (wrapped().readyState() != Done) {
        const bool closing = m_pump->quitting();
        if (closing || m_pump->waitsAbandoned()) {
            // Dropping the wrapped object stops its transfer without waiting for the service.
            wrapped().setOnReadyStateChange({});
            setWrapped(std::make_shared<AbandonedRequest>(
                m_url, closing ? QStringLiteral("the program is closing")
                               : QStringLiteral("the wait for it was stopped")));
            if (closing)
                return;
            throw WaitAbandoned{}; // the program goes on: whoever sent it learns it is gone
        }
        m_pump->processWhileBlocked();
    }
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
