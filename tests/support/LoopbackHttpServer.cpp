// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/LoopbackHttpServer.h"

#include "tests/support/SelfSignedCertificate.h"

#include <chrono>
#include <stdexcept>

namespace quenlar::test {

namespace {

// httplib hands every accepted connection to its task queue as one task: counting the
// tasks counts the connections.
class CountingTaskQueue final : public httplib::TaskQueue {
public:
    explicit CountingTaskQueue(std::atomic<int>& accepted)
        : m_accepted(accepted)
    {
    }
    void enqueue(std::function<void()> task) override
    {
        ++m_accepted;
        m_pool.enqueue(std::move(task));
    }
    void shutdown() override { m_pool.shutdown(); }

private:
    std::atomic<int>& m_accepted;
    httplib::ThreadPool m_pool{CPPHTTPLIB_THREAD_POOL_COUNT};
};

} // namespace

LoopbackHttpServer::LoopbackHttpServer()
    : m_server(std::make_unique<httplib::Server>())
{
    start();
}

LoopbackHttpServer::LoopbackHttpServer(const SelfSignedCertificate& certificate)
    : m_server(std::make_unique<httplib::SSLServer>(certificate.certificatePath().c_str(),
                                                    certificate.keyPath().c_str()))
    , m_tls(true)
{
    start();
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    m_server->stop();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void LoopbackHttpServer::start()
{
    if (!m_server->is_valid()) {
        throw std::runtime_error("the test server could not be set up");
    }
    // Handlers are fixed before listening starts; handle() changes only our own table.
    const auto dispatch = [this](const httplib::Request& request, httplib::Response& response) {
        this->dispatch(request, response);
    };
    m_server->Get(".*", dispatch);
    m_server->Post(".*", dispatch);
    m_server->Put(".*", dispatch);
    m_server->Patch(".*", dispatch);
    m_server->Delete(".*", dispatch);
    m_server->Options(".*", dispatch);
    // Short, so that stopping does not wait on an idle kept-alive connection.
    m_server->set_keep_alive_timeout(1);
    // A kept connection serves many requests, and a reply's body does not wait behind its
    // headers for the client's delayed acknowledgement.
    m_server->set_keep_alive_max_count(1000);
    m_server->set_tcp_nodelay(true);
    m_server->new_task_queue = [this] { return new CountingTaskQueue(m_accepted); };

    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port <= 0) {
        throw std::runtime_error("the test server could not bind to 127.0.0.1");
    }
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // stop() before the accept loop runs would be lost, so wait for it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!m_server->is_running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!m_server->is_running()) {
        m_server->stop();
        m_thread.join();
        throw std::runtime_error("the test server did not start");
    }
}

QString LoopbackHttpServer::url(const std::string& pathAndQuery) const
{
    return QStringLiteral("%1://127.0.0.1:%2%3")
        .arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(m_port)
        .arg(QString::fromStdString(pathAndQuery));
}

void LoopbackHttpServer::handle(const std::string& path, Handler handler)
{
    std::lock_guard lock(m_mutex);
    m_handlers[path] = std::move(handler);
}

void LoopbackHttpServer::reply(const std::string& path, int status, std::string body,
                               std::string contentType)
{
    handle(path, [status, body = std::move(body), contentType = std::move(contentType)](
                     const httplib::Request&, httplib::Response& response) {
        response.status = status;
        response.set_content(body, contentType.c_str());
    });
}

std::vector<ReceivedRequest> LoopbackHttpServer::received() const
{
    std::lock_guard lock(m_mutex);
    return m_received;
}

void LoopbackHttpServer::dispatch(const httplib::Request& request, httplib::Response& response)
{
    ReceivedRequest record;
    record.method = request.method;
    record.path = request.path;
    record.target = request.target;
    const auto mark = request.target.find('?');
    if (mark != std::string::npos) {
        record.query = request.target.substr(mark + 1);
    }
    record.body = request.body;
    record.headers = request.headers;

    Handler handler;
    {
        std::lock_guard lock(m_mutex);
        m_received.push_back(std::move(record));
        const auto found = m_handlers.find(request.path);
        if (found != m_handlers.end()) {
            handler = found->second;
        }
    }
    // Outside the lock: a handler may be slow, and received() must still answer meanwhile.
    if (handler) {
        handler(request, response);
    } else {
        response.status = 404;
        response.set_content("no handler for " + request.path, "text/plain");
    }
}

} // namespace quenlar::test
