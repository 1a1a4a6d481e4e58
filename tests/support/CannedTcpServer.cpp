// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/CannedTcpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace quenlar::test {

namespace {

// The value of Content-Length in a request head, 0 when absent.
std::size_t announcedLength(const std::string& head)
{
    // The head is lowercased so that the header name matches in any case.
    std::string lower = head;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Requiring the preceding CRLF anchors the name to the start of a line. The request line
    // always comes before it, so the first header is covered too.
    const auto at = lower.find("\r\ncontent-length:");
    if (at == std::string::npos) {
        return 0;
    }
    // 17 is the length of "\r\ncontent-length:". strtoul skips leading spaces and gives 0 when no
    // digits follow.
    return std::strtoul(lower.c_str() + at + 17, nullptr, 10);
}

} // namespace

CannedTcpServer::CannedTcpServer(Script script)
    : m_script(std::move(script))
    , m_listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
{
    int pipeEnds[2] = {-1, -1};
    // The pipe is the stop signal: every thread polls its read end along with its socket.
    if (!m_listener.valid() || ::pipe2(pipeEnds, O_CLOEXEC) != 0) {
        throw std::runtime_error("the canned server could not make its sockets");
    }
    m_stopRead.reset(pipeEnds[0]);
    m_stopWrite.reset(pipeEnds[1]);

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port, and getsockname then reads the chosen port back
    // into address.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(m_listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener.get(), 16) != 0 ||
        ::getsockname(m_listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("the canned server could not listen on 127.0.0.1");
    }
    m_port = ntohs(address.sin_port);
    // The acceptor starts last, once m_port and every descriptor it uses are ready.
    m_acceptor = std::thread([this] { acceptLoop(); });
}

CannedTcpServer::~CannedTcpServer()
{
    // One byte left unread in the pipe wakes every present and future poll on it.
    const char wake = 1;
    [[maybe_unused]] const auto written = ::write(m_stopWrite.get(), &wake, 1);
    // The written byte stays in the pipe, so each serving thread, whether reading, pacing bytes or
    // holding, sees its poll wake and returns.
    m_acceptor.join();
    // The acceptor has ended, so the list no longer grows.
    for (std::thread& connection : m_connections) {
        connection.join();
    }
}

// pathAndQuery is appended right after the port, so it is expected to begin with '/'.
QString CannedTcpServer::url(const std::string& pathAndQuery) const
{
    return QStringLiteral("http://127.0.0.1:%1%2")
        .arg(m_port)
        .arg(QString::fromStdString(pathAndQuery));
}

std::vector<std::string> CannedTcpServer::requests() const
{
    // A copy under the mutex, since serving threads append requests as they complete.
    std::lock_guard lock(m_mutex);
    return m_requests;
}

bool CannedTcpServer::pause(std::chrono::milliseconds duration) const
{
    pollfd stop{m_stopRead.get(), POLLIN, 0};
    // poll returns 0 only on timeout, so true means the whole duration passed. A readable stop
    // pipe, meaning the server is stopping, or a failed poll gives false.
    return ::poll(&stop, 1, static_cast<int>(duration.count())) == 0;
}

void CannedTcpServer::acceptLoop()
{
    for (;;) {
        pollfd waits[2] = {{m_listener.get(), POLLIN, 0}, {m_stopRead.get(), POLLIN, 0}};
        // An interrupted poll is simply retried; any other failure ends the loop.
        if (::poll(waits, 2, -1) < 0 && errno != EINTR) {
            return;
        }
        // Stopping is checked before accepting, so no connection is taken after the stop byte
        // arrives.
        if (waits[1].revents != 0) {
            return;
        }
        if ((waits[0].revents & POLLIN) == 0) {
            continue;
        }
        UniqueFd connection(::accept4(m_listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!connection.valid()) {
            continue;
        }
        ++m_open;
        // The descriptor moves into a mutable lambda so that it can be moved on into serve. m_open
        // drops when serve returns. Only this thread adds to m_connections, and the destructor
        // reads it only after joining this thread, so no lock is taken.
        m_connections.emplace_back([this, fd = std::move(connection)]() mutable {
            serve(std::move(fd));
            --m_open;
        });
    }
}

void CannedTcpServer::serve(UniqueFd connection)
{
    // Read the request head, then as much body as it announced.
    std::string request;
    std::size_t wanted = 0;
    bool headDone = false;
    for (;;) {
        // The loop ends once the head is complete and the buffer holds the head plus the announced
        // body. A head whose "\r\n\r\n" starts at index 100, with Content-Length 5, gives wanted =
        // 100 + 4 + 5 = 109.
        if (headDone && request.size() >= wanted) {
            break;
        }
        pollfd waits[2] = {{connection.get(), POLLIN, 0}, {m_stopRead.get(), POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0 && errno != EINTR) {
            return;
        }
        if (waits[1].revents != 0) {
            return;
        }
        if (waits[0].revents == 0) {
            continue;
        }
        char buffer[4096];
        const ssize_t got = ::recv(connection.get(), buffer, sizeof buffer, 0);
        // A client that closes, or a read error, before the request is complete leaves nothing
        // recorded.
        if (got <= 0) {
            return;
        }
        request.append(buffer, static_cast<std::size_t>(got));
        const auto headEnd = request.find("\r\n\r\n");
        if (!headDone && headEnd != std::string::npos) {
            headDone = true;
            // The head passed on keeps the CRLF that ends its last header line.
            wanted = headEnd + 4 + announcedLength(request.substr(0, headEnd + 2));
        }
    }
    {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(request);
    }

    const std::string& bytes = m_script.bytes;
    // With no interval the script is sent in one go, looping because send may take only part of
    // it. MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
    if (m_script.byteInterval.count() == 0) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n =
                ::send(connection.get(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                return;
            }
            sent += static_cast<std::size_t>(n);
        }
    } else {
        // Otherwise each byte waits one interval first. Stopping the server, or a failed send,
        // ends the reply early.
        for (const char byte : bytes) {
            if (!pause(m_script.byteInterval) ||
                ::send(connection.get(), &byte, 1, MSG_NOSIGNAL) != 1) {
                return;
            }
        }
    }

    switch (m_script.ending) {
    case Ending::Close:
        break;
    case Ending::Reset: {
        // Let the bytes reach the client first, so the reset cuts into the body.
        if (!pause(std::chrono::milliseconds(50))) {
            return;
        }
        // Lingering on with a zero timeout makes closing the socket send a reset instead of an
        // orderly close.
        const linger abort{1, 0};
        ::setsockopt(connection.get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        break;
    }
    // Hold keeps the connection open, reading and discarding whatever arrives, until the client
    // closes or the server stops.
    case Ending::Hold:
        for (;;) {
            pollfd waits[2] = {{connection.get(), POLLIN, 0}, {m_stopRead.get(), POLLIN, 0}};
            if (::poll(waits, 2, -1) < 0 && errno != EINTR) {
                return;
            }
            if (waits[1].revents != 0) {
                return;
            }
            char buffer[512];
            if (waits[0].revents != 0 && ::recv(connection.get(), buffer, sizeof buffer, 0) <= 0) {
                return; // the client left
            }
        }
    }
}

} // namespace quenlar::test
