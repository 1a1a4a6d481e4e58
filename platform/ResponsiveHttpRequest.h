// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/EventPump.h"
#include "platform/ForwardingHttpRequest.h"
#include "platform/HttpRequest.h"

#include <memory>

namespace quenlar {

// A request object whose synchronous requests do not freeze the program's window. The
// transfer runs as an asynchronous request of the wrapped object while the caller's thread
// waits in the event pump's blocked wait: the window paints and can be closed, and nothing
// else of the program runs before send returns. A close (the pump quitting) abandons the
// request: send returns with the transfer failed. The user stopping the wait (the pump's waits
// abandoned) abandons it too, and send raises WaitAbandoned; the object then takes no new
// request. Asynchronous requests pass straight through.
class ResponsiveHttpRequest final : public ForwardingHttpRequest {
public:
    ResponsiveHttpRequest(std::shared_ptr<HttpRequest> inner, std::shared_ptr<EventPump> pump);

    void open(const QString& method, const QString& url, bool async) override;
    void send(const QString& body) override;

private:
    std::shared_ptr<EventPump> m_pump;
    QString m_url;
    bool m_async = false;
};

// Makes the objects of makeRequest responsive through pump.
HttpRequestFactory responsiveRequestFactory(HttpRequestFactory makeRequest,
                                            std::shared_ptr<EventPump> pump);

} // namespace quenlar
