// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/EventPump.h"
#include "platform/HttpRequest.h"

#include <memory>

namespace quenlar {

// A request object whose synchronous requests do not freeze the program's window. The
// transfer runs as an asynchronous request of the wrapped object while the caller's thread
// waits in the event pump's blocked wait: the window paints and can be closed, and nothing
// else of the program runs before send returns. A close (the pump quitting) abandons the
// request: send returns with the transfer failed. Asynchronous requests pass straight through.
class ResponsiveHttpRequest final : public HttpRequest {
public:
    ResponsiveHttpRequest(std::shared_ptr<HttpRequest> inner, std::shared_ptr<EventPump> pump);

    void open(const QString& method, const QString& url, bool async) override;
    void send(const QString& body) override;
    int readyState() const override;
    int status() const override;
    QString transportError() const override;
    QString responseText() const override;
    QByteArray responseBody() const override;
    void setRequestHeader(const QString& name, const QString& value) override;
    QString responseHeader(const QString& name) const override;
    QString contentType() const override;
    void setOnReadyStateChange(std::function<void()> handler) override;

private:
    std::shared_ptr<HttpRequest> m_inner;
    std::shared_ptr<EventPump> m_pump;
    QString m_url;
    bool m_async = false;
    bool m_abandoned = false;
};

// Makes the objects of makeRequest responsive through pump.
HttpRequestFactory responsiveRequestFactory(HttpRequestFactory makeRequest,
                                            std::shared_ptr<EventPump> pump);

} // namespace quenlar
