// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/EventPump.h"
#include "platform/ForwardingHttpRequest.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace quenlar::draw {

// The tool's request object: the limit of --timeout replaces the service's, the tool hears of
// every send, and a request that Ctrl+C abandoned ends the draw.
class ObservedRequest final : public ForwardingHttpRequest {
public:
    struct Hooks {
        std::optional<std::chrono::seconds> timeout; // --timeout
        std::function<void()> beforeSend;
        std::function<void()> afterSend;
    };

    ObservedRequest(std::shared_ptr<HttpRequest> inner, std::shared_ptr<EventPump> pump,
                    const Hooks& hooks);
    void open(const QString& method, const QString& url, bool async) override;
    void setTimeout(std::chrono::milliseconds limit) override;
    void send(const QString& body) override;

private:
    std::shared_ptr<EventPump> m_pump;
    Hooks m_hooks;
};

// Makes the tool's request objects from those of makeRequest.
HttpRequestFactory observedRequests(HttpRequestFactory makeRequest, std::shared_ptr<EventPump> pump,
                                    ObservedRequest::Hooks hooks);

} // namespace quenlar::draw
