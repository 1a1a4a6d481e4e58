// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>

namespace quenlar {

// One HTTP request, used the way a browser's XMLHttpRequest object is used:
// open, send, then read the ready state and the reply.
class HttpRequest {
public:
    enum : int { Unsent = 0, Opened = 1, HeadersReceived = 2, Loading = 3, Done = 4 };

    virtual ~HttpRequest() = default;

    // Prepares one request. With async false the following send returns with the reply complete.
    virtual void open(const QString& method, const QString& url, bool async) = 0;
    // Sends the prepared request with a text body (empty for GET). Throws std::logic_error
    // when nothing was opened; a transfer that fails is reported through transportError.
    virtual void send(const QString& body) = 0;
    // 0 to 4; 4 means the reply is complete (or the transfer failed, see transportError).
    virtual int readyState() const = 0;
    // The HTTP status of the reply, 0 while none has arrived or when the transfer failed.
    virtual int status() const = 0;
    // Why the transfer failed, naming the address; empty when it did not fail.
    virtual QString transportError() const = 0;
    // The reply body decoded to text.
    virtual QString responseText() const = 0;
    // The same text as responseText, as a task that may run on any thread once: it holds what
    // it needs and outlives the object, so a large reply can be decoded away from the caller.
    // Objects that cannot hand the work on decode here.
    virtual std::function<QString()> responseTextTask() const
    {
        return [text = responseText()] { return text; };
    }
    // The reply body exactly as received.
    virtual QByteArray responseBody() const = 0;
    // The reply's Content-Type header as received; empty when there is none or it is not known.
    virtual QString contentType() const { return {}; }
    // Adds a header to the request opened last, between open and send; an open clears them.
    // Objects that cannot send headers throw std::logic_error.
    virtual void setRequestHeader(const QString& name, const QString& value);
    // The longest the request opened last may take, from send to the end of its reply: between
    // open and send, which otherwise keeps the object's own limit. Objects that cannot limit a
    // request throw std::logic_error.
    virtual void setTimeout(std::chrono::milliseconds limit);
    // A header of the reply by its name in any letter case (several joined by ", "); empty
    // when there is none or it is not known.
    virtual QString responseHeader(const QString& name) const
    {
        Q_UNUSED(name);
        return {};
    }
    // Called on the caller's thread, between its events, on every change of the ready
    // state of an asynchronous request; an empty function removes the handler.
    virtual void setOnReadyStateChange(std::function<void()> handler) = 0;
    // For a caller about to wait for an asynchronous request anyway: the object may run the
    // transfer on the caller's thread for up to patience, which spares the hand-over between
    // threads when the reply is there or close. A transfer that ends there has its changes
    // told before this returns, as its own events: nothing else of the program runs. Objects
    // that cannot do nothing.
    virtual void finishHere(std::chrono::milliseconds) {}
};

inline void HttpRequest::setRequestHeader(const QString& name, const QString&)
{
    throw std::logic_error("this request object cannot send the header " + name.toStdString());
}

inline void HttpRequest::setTimeout(std::chrono::milliseconds)
{
    throw std::logic_error("this request object cannot limit the time of a request");
}

// Makes a fresh request object with no request and no handler.
using HttpRequestFactory = std::function<std::shared_ptr<HttpRequest>()>;

} // namespace quenlar
