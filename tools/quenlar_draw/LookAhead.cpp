// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/quenlar_draw/LookAhead.h"

#include "platform/ForwardingHttpRequest.h"

#include <QList>
#include <QPair>

#include <exception>
#include <optional>

namespace quenlar::draw {

namespace {

// One request as it was put together: what makes two requests the same.
struct Recorded {
    QString method;
    QString url;
    QList<QPair<QString, QString>> headers;
    std::optional<std::chrono::milliseconds> timeout;
    QString body;

    bool operator==(const Recorded&) const = default;

    // Opens it on request and sends it, leaving the reply to finishSend.
    void startOn(HttpRequest& request) const
    {
        request.open(method, url, false);
        for (const auto& [name, value] : headers)
            request.setRequestHeader(name, value);
        if (timeout)
            request.setTimeout(*timeout);
        request.startSend(body);
    }
};

} // namespace

struct LookAhead::Shared {
    HttpRequestFactory makeRequest;
    std::function<bool()> sureToRepeat;
    std::optional<Recorded> last; // the last synchronous request
    std::optional<Recorded> aheadOf;
    std::shared_ptr<HttpRequest> ahead;

    void drop()
    {
        ahead.reset();
        aheadOf.reset();
    }

    void sendNext()
    {
        if (!last || ahead)
            return;
        // A request that cannot go ahead goes when the draw sends it, and fails there if it must.
        try {
            std::shared_ptr<HttpRequest> request = makeRequest();
            if (!request)
                return;
            last->startOn(*request);
            ahead = std::move(request);
            aheadOf = last;
        } catch (const std::exception&) {
            drop();
        }
    }
};

namespace {

class LookAheadRequest final : public ForwardingHttpRequest {
public:
    LookAheadRequest(std::shared_ptr<HttpRequest> inner, std::shared_ptr<LookAhead::Shared> shared)
        : ForwardingHttpRequest(std::move(inner))
        , m_shared(std::move(shared))
    {
    }

    void open(const QString& method, const QString& url, bool async) override
    {
        wrapped().open(method, url, async);
        m_request = Recorded{method, url, {}, {}, {}};
        m_async = async;
    }
    void setRequestHeader(const QString& name, const QString& value) override
    {
        wrapped().setRequestHeader(name, value);
        m_request.headers.push_back({name, value});
    }
    void setTimeout(std::chrono::milliseconds limit) override
    {
        wrapped().setTimeout(limit);
        m_request.timeout = limit;
    }
    void send(const QString& body) override
    {
        m_request.body = body;
        if (m_async) {
            wrapped().send(body);
            return;
        }
        LookAhead::Shared& shared = *m_shared;
        shared.last = m_request;
        if (shared.ahead && shared.aheadOf == m_request) {
            std::shared_ptr<HttpRequest> ahead = std::move(shared.ahead);
            shared.drop();
            setWrapped(std::move(ahead));
            wrapped().finishSend();
        } else {
            shared.drop(); // the draw asks for something else now
            wrapped().send(body);
        }
        // The next request goes while this reply is read, when it is sure to follow; a reply
        // that fails ends the draw or changes what it asks for.
        const int status = wrapped().status();
        if (wrapped().transportError().isEmpty() && status >= 200 && status <= 299 &&
            shared.sureToRepeat && shared.sureToRepeat())
            shared.sendNext();
    }

private:
    std::shared_ptr<LookAhead::Shared> m_shared;
    Recorded m_request;
    bool m_async = false;
};

} // namespace

LookAhead::LookAhead(HttpRequestFactory makeRequest)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->makeRequest = std::move(makeRequest);
}

LookAhead::~LookAhead()
{
    m_shared->drop();
}

HttpRequestFactory LookAhead::requests() const
{
    return [shared = m_shared]() -> std::shared_ptr<HttpRequest> {
        auto inner = shared->makeRequest();
        if (!inner)
            return nullptr;
        return std::make_shared<LookAheadRequest>(std::move(inner), shared);
    };
}

void LookAhead::setSureToRepeat(std::function<bool()> sure)
{
    m_shared->sureToRepeat = std::move(sure);
}

void LookAhead::sendNext()
{
    m_shared->sendNext();
}

bool LookAhead::pending() const
{
    return m_shared->ahead != nullptr;
}

} // namespace quenlar::draw
