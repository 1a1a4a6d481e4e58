// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "tests/support/ReceivedRequest.h"

#include <QString>

#include <httplib.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quenlar::test {

class SelfSignedCertificate;

// An HTTP (or HTTPS) server on 127.0.0.1 at a port the system chooses, listening from
// construction until destruction. It records every request; paths without a handler get 404.
class LoopbackHttpServer final {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    // Plain HTTP.
    LoopbackHttpServer();
    // HTTPS with the given certificate, which must outlive the constructor call only.
    explicit LoopbackHttpServer(const SelfSignedCertificate& certificate);
    // Stops listening and waits for the server's threads.
    ~LoopbackHttpServer();

    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    // The port it listens on.
    int port() const { return m_port; }
    // "http://127.0.0.1:<port>" (https for TLS) followed by pathAndQuery, e.g. "/draw?n=3".
    QString url(const std::string& pathAndQuery) const;
    // Answers every method on this exact path (query ignored) with handler; replaces an earlier
    // one.
    void handle(const std::string& path, Handler handler);
    // Answers the path with a fixed status, body and content type.
    void reply(const std::string& path, int status, std::string body,
               std::string contentType = "text/plain");
    // Every request received so far, oldest first.
    std::vector<ReceivedRequest> received() const;
    // How many connections it has accepted so far.
    int acceptedConnections() const { return m_accepted; }

private:
    void start();
    void dispatch(const httplib::Request& request, httplib::Response& response);

    std::unique_ptr<httplib::Server> m_server;
    bool m_tls = false;
    int m_port = 0;
    mutable std::mutex m_mutex;
    std::map<std::string, Handler> m_handlers;
    std::vector<ReceivedRequest> m_received;
    std::atomic<int> m_accepted{0};
    std::thread m_thread;
};

} // namespace quenlar::test
