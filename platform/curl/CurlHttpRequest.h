// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/HttpRequest.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quenlar {

class CurlShare;

// Limits of one transfer. The defaults suit the real services; tests pass short ones.
struct CurlOptions {
    std::chrono::milliseconds connectTimeout{10'000};
    std::chrono::milliseconds totalTimeout{60'000};
    std::size_t maxBodyBytes = 16 * 1024 * 1024;
    long maxRedirects = 5;
    // PEM file of the certificates to trust instead of the system's; empty: the system's.
    std::string caFile;
    // Called on the thread of a synchronous transfer while it runs, about ten times a second
    // and whenever a signal interrupts its wait: a program that waits can go on showing it. The
    // transfer is abandoned once it returns false. Asynchronous transfers never call it.
    std::function<bool()> whileWaiting;
};

// HttpRequest over libcurl. A synchronous send runs the transfer on the calling thread. An
// asynchronous one sends what of the request goes without waiting, runs the rest on a worker
// thread kept for the next transfers (or on its own thread, when finishHere comes first), and
// hands every ready-state change back to the thread that made the object through its Qt
// event queue: the changes of one round of the transfer in one event. The object may be
// destroyed at any time on that thread, also from inside its own handler, and never waits
// long for the worker. Objects given the same share keep their connections in it.
class CurlHttpRequest final : public HttpRequest {
public:
    explicit CurlHttpRequest(CurlOptions options = {}, std::shared_ptr<CurlShare> share = {});
    ~CurlHttpRequest() override;

    CurlHttpRequest(const CurlHttpRequest&) = delete;
    CurlHttpRequest& operator=(const CurlHttpRequest&) = delete;

    void open(const QString& method, const QString& url, bool async) override;
    // Throws std::logic_error when no open precedes it; transfer failures are reported
    // through transportError, never thrown.
    void send(const QString& body) override;
    int readyState() const override { return m_readyState; }
    int status() const override { return m_reply.status; }
    QString transportError() const override { return m_reply.error; }
    QString responseText() const override;
    std::function<QString()> responseTextTask() const override;
    QByteArray responseBody() const override { return m_reply.body; }
    QString contentType() const override { return QString::fromLatin1(m_reply.contentType); }
    // Throws std::logic_error outside open and send, and for a name that is no HTTP token or a
    // value with a line break.
    void setRequestHeader(const QString& name, const QString& value) override;
    // Throws std::logic_error outside open and send, and for a limit that is not positive.
    void setTimeout(std::chrono::milliseconds limit) override;
    QString responseHeader(const QString& name) const override;
    void setOnReadyStateChange(std::function<void()> handler) override;
    void finishHere(std::chrono::milliseconds patience) override;

private:
    // What the owner's thread may see of a transfer: published as a whole per state.
    struct Reply {
        int status = 0;
        QByteArray body;
        QByteArray contentType;
        QString error;
        QList<QPair<QByteArray, QByteArray>> headers; // names in lower case
    };
    // The part of a transfer the worker thread owns; defined in the .cpp.
    struct Transfer;
    // Ready-state changes in the order they happened.
    using Changes = std::vector<std::pair<int, Reply>>;

    // Queues ready-state changes to context's thread; the caller holds the hand-off lock.
    static void postLocked(QObject* context, CurlHttpRequest* owner, std::uint64_t generation,
                           Changes changes);
    void deliver(std::uint64_t generation, Changes changes);
    void apply(int state, Reply reply);
    // Runs the rest of a claimed transfer on a worker thread.
    static void startOnWorker(const std::shared_ptr<Transfer>& transfer);
    // Stops a running worker and drops its notifications still queued.
    void abandonTransfer();
    // The transfer of the request opened, with what send was given; throws std::logic_error
    // when nothing was opened.
    std::shared_ptr<Transfer> newTransfer(const QString& body);

    CurlOptions m_options;
    std::shared_ptr<CurlShare> m_share;
    QString m_method;
    QString m_url;
    bool m_async = false;
    bool m_sendAllowed = false;
    QList<QByteArray> m_requestHeaders;                 // "Name: value" lines
    std::optional<std::chrono::milliseconds> m_timeout; // of the request opened last
    int m_readyState = Unsent;
    Reply m_reply;
    // The body decoded when first asked for: a byte service never asks, and its bytes are no
    // UTF-8.
    mutable std::optional<QString> m_text;
    std::function<void()> m_handler;
    // Bumped by every open, so that a notification of an earlier transfer is ignored.
    std::uint64_t m_generation = 0;
    std::shared_ptr<Transfer> m_transfer;
    // Receives the queued notifications; deleting it discards those not yet delivered.
    std::unique_ptr<QObject> m_context = std::make_unique<QObject>();
};

// Makes CurlHttpRequest objects with the given limits, all sharing one set of libcurl's
// caches: a service's next batch reuses the connection of the last.
HttpRequestFactory curlRequestFactory(CurlOptions options = {});

} // namespace quenlar
