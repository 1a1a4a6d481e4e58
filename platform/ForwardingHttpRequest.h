// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/HttpRequest.h"

#include <memory>

namespace quenlar {

// A request object that hands every call to a wrapped one. A wrapper derives from it and
// overrides only what it changes: a call it does not override still reaches the wrapped
// object, where a hand-written wrapper would silently answer with HttpRequest's default.
class ForwardingHttpRequest : public HttpRequest {
public:
    explicit ForwardingHttpRequest(std::shared_ptr<HttpRequest> wrapped);

    void open(const QString& method, const QString& url, bool async) override;
    void send(const QString& body) override;
    int readyState() const override;
    int status() const override;
    QString transportError() const override;
    QString responseText() const override;
    std::function<QString()> responseTextTask() const override;
    QByteArray responseBody() const override;
    QString contentType() const override;
    void setRequestHeader(const QString& name, const QString& value) override;
    void setTimeout(std::chrono::milliseconds limit) override;
    QString responseHeader(const QString& name) const override;
    void setOnReadyStateChange(std::function<void()> handler) override;
    void finishHere(std::chrono::milliseconds patience) override;

protected:
    // The object every call goes to; never null.
    HttpRequest& wrapped() const { return *m_wrapped; }
    // Puts another object in its place; the one before is released here.
    void setWrapped(std::shared_ptr<HttpRequest> wrapped);

private:
    std::shared_ptr<HttpRequest> m_wrapped;
};

} // namespace quenlar
