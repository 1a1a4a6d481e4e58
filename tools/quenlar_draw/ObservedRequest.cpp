// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/quenlar_draw/ObservedRequest.h"

namespace quenlar::draw {

ObservedRequest::ObservedRequest(std::shared_ptr<HttpRequest> inner,
                                 std::shared_ptr<EventPump> pump, const Hooks& hooks)
    : ForwardingHttpRequest(std::move(inner))
    , m_pump(std::move(pump))
    , m_hooks(hooks)
{
}

void ObservedRequest::open(const QString& method, const QString& url, bool async)
{
    wrapped().open(method, url, async);
    if (m_hooks.timeout)
        wrapped().setTimeout(*m_hooks.timeout);
}

void ObservedRequest::setTimeout(std::chrono::milliseconds limit)
{
    if (!m_hooks.timeout)
        wrapped().setTimeout(limit);
}

void ObservedRequest::send(const QString& body)
{
    if (m_hooks.beforeSend)
        m_hooks.beforeSend();
    wrapped().send(body);
    if (m_hooks.afterSend)
        m_hooks.afterSend();
    // A request that ended without its reply after Ctrl+C was abandoned for it: the tool ends
    // as after any abandoned wait, with no error to tell.
    if (m_pump->quitting() && !wrapped().transportError().isEmpty())
        throw WaitAbandoned{};
}

HttpRequestFactory observedRequests(HttpRequestFactory makeRequest, std::shared_ptr<EventPump> pump,
                                    ObservedRequest::Hooks hooks)
{
    return [makeRequest = std::move(makeRequest), pump,
            hooks = std::move(hooks)]() -> std::shared_ptr<HttpRequest> {
        auto inner = makeRequest();
        if (!inner)
            return nullptr;
        return std::make_shared<ObservedRequest>(std::move(inner), pump, hooks);
    };
}

} // namespace quenlar::draw
