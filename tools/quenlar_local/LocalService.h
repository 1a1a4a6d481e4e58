// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <httplib.h>

#include <string>

namespace quenlar::local {

// The random service on 127.0.0.1: /integers, /json and /bytes over GET and POST,
// plus a short index at /.
class LocalService final {
public:
    static constexpr const char* host = "127.0.0.1";

    LocalService();
    LocalService(const LocalService&) = delete;
    LocalService& operator=(const LocalService&) = delete;
    ~LocalService();

    // Takes the port (0: one the OS chooses). False when it cannot be had, with the
    // system's reason in error().
    bool bind(int port);
    // The bound port, or -1 before a successful bind.
    int port() const { return m_port; }
    const std::string& error() const { return m_error; }

    // Serves on the bound port until stop(); false if it could not serve at all.
    bool listen();
    // Ends listen() from any thread. Before listen() has started it does nothing,
    // so a caller racing a starting server calls it again until listen() returns.
    void stop();
    bool isListening() const;

private:
    void addRoutes();

    httplib::Server m_server;
    int m_port = -1;
    std::string m_error;
};

} // namespace quenlar::local
