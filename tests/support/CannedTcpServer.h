// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "tests/support/UniqueFd.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quenlar::test {

// A TCP server on 127.0.0.1 at a port the system chooses that answers every connection with
// the same script, for replies no well-behaved HTTP server sends. It reads the request head
// (and a body announced by Content-Length) before it writes anything.
class CannedTcpServer final {
public:
    // What happens once the script's bytes are written.
    enum class Ending {
        Close, // close the connection normally
        Reset, // abort it with a TCP reset (SO_LINGER 0), shortly after the bytes went out
        Hold,  // keep it open and silent until the client leaves or the server is destroyed
    };

    struct Script {
        std::string bytes;                         // written after the request arrived
        std::chrono::milliseconds byteInterval{0}; // pause before each byte; 0 writes at once
        Ending ending = Ending::Close;
    };

    // Starts listening.
    explicit CannedTcpServer(Script script);
    // Stops accepting, ends every open connection and waits for the server's threads.
    ~CannedTcpServer();

    CannedTcpServer(const CannedTcpServer&) = delete;
    CannedTcpServer& operator=(const CannedTcpServer&) = delete;

    // The port it listens on.
    int port() const { return m_port; }
    // "http://127.0.0.1:<port>" followed by pathAndQuery.
    QString url(const std::string& pathAndQuery) const;
    // The raw requests received so far (head and announced body), one per connection.
    std::vector<std::string> requests() const;
    // Connections accepted and not yet ended by either side.
    int openConnections() const { return m_open; }

private:
    void acceptLoop();
    void serve(UniqueFd connection);
    // Waits up to the given time; false when the server is stopping.
    bool pause(std::chrono::milliseconds duration) const;

    Script m_script;
    UniqueFd m_listener;
    UniqueFd m_stopRead;
    UniqueFd m_stopWrite;
    int m_port = 0;
    std::atomic<int> m_open{0};
    mutable std::mutex m_mutex;
    std::vector<std::string> m_requests;
    std::vector<std::thread> m_connections;
    std::thread m_acceptor;
};

} // namespace quenlar::test
