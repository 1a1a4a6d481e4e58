// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/HttpRequest.h"
#include "random_source/Error.h"

#include <QMap>
#include <QStringList>

#include <memory>
#include <vector>

namespace quenlar::test {

// A request object whose reply the test writes; it records what it was asked to do.
class FakeHttpRequest final : public HttpRequest {
public:
    void open(const QString& method, const QString& url, bool async) override
    {
        calls << QStringLiteral("open %1 %2 %3").arg(method, url, async ? "async" : "sync");
        state = Opened;
    }
    void send(const QString& body) override
    {
        calls << QStringLiteral("send %1").arg(body);
        if (completeOnSend)
            state = Done;
    }
    int readyState() const override { return state; }
    int status() const override { return httpStatus; }
    QString transportError() const override { return transport; }
    QString contentType() const override { return type; }
    QString responseText() const override
    {
        if (failReading)
            throw Error(ErrorKind::RequestFailed, QStringLiteral("the reply cannot be read"));
        return text;
    }
    QByteArray responseBody() const override
    {
        if (failReading)
            throw Error(ErrorKind::RequestFailed, QStringLiteral("the reply cannot be read"));
        return body;
    }
    void setRequestHeader(const QString& name, const QString& value) override
    {
        calls << QStringLiteral("header %1: %2").arg(name, value);
    }
    void setTimeout(std::chrono::milliseconds limit) override
    {
        calls << QStringLiteral("timeout %1 ms").arg(limit.count());
    }
    QString responseHeader(const QString& name) const override
    {
        return replyHeaders.value(name.toLower());
    }
    void setOnReadyStateChange(std::function<void()> h) override
    {
        calls << (h ? QStringLiteral("handler set") : QStringLiteral("handler cleared"));
        handler = std::move(h);
    }

    // Moves to a ready state and notifies, as the real object does between events.
    void advance(int newState)
    {
        state = newState;
        if (handler) {
            auto h = handler; // the handler may replace this object
            h();
        }
    }

    QStringList calls;
    int state = Unsent;
    int httpStatus = 200;
    QString transport;
    QString type; // the reply's content type
    QString text;
    QByteArray body;
    QMap<QString, QString> replyHeaders; // by lower-case name
    bool failReading = false;
    bool completeOnSend = true;
    std::function<void()> handler;
};

// Hands out fake request objects and keeps them for inspection.
struct FakeHttpFactory {
    std::vector<std::shared_ptr<FakeHttpRequest>> made;

    HttpRequestFactory factory()
    {
        return [this] {
            made.push_back(std::make_shared<FakeHttpRequest>());
            return made.back();
        };
    }
};

} // namespace quenlar::test
