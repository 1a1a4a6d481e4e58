// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/quenlar_local/LocalService.h"

#include "tools/quenlar_local/BadRequest.h"
#include "tools/quenlar_local/Parameters.h"
#include "tools/quenlar_local/RandomSource.h"

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <exception>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quenlar::local {

namespace {

constexpr const char* textType = "text/plain";

const std::set<std::string, std::less<>> knownPaths = {"/", "/integers", "/json", "/bytes"};

constexpr std::string_view indexPage =
    "quenlar-local: random numbers from this computer's kernel random generator.\n"
    "\n"
    "GET with a query string, or POST with the same pairs as a form body:\n"
    "  /integers?num=N&min=A&max=B  N integers from A to B, one per line (text/plain)\n"
    "  /json?length=N&min=A&max=B   "
    "{\"type\":\"int\",\"length\":N,\"data\":[...],\"success\":true}; min 0 and max 255 "
    "by default\n"
    "  /bytes?nbytes=N              N random bytes (application/octet-stream)\n"
    "\n"
    "N is from 1 to 10000; A and B are 32-bit signed integers with A not above B.\n";

void reply(httplib::Response& res, int status, const std::string& line)
{
    res.status = status;
    res.set_content(line + "\n", textType);
}

// The query's pairs, then those of a body without the form content type (Quenlar
// posts a bare "a=1&b=2"); httplib has already read a form-typed body into params.
httplib::Params requestParameters(const httplib::Request& req)
{
    httplib::Params params = req.params;
    const std::string type = req.get_header_value("Content-Type");
    const bool parsedAlready = type.starts_with("application/x-www-form-urlencoded");
    if (!req.body.empty() && !parsedAlready && !req.is_multipart_form_data())
        addFormPairs(req.body, params);
    return params;
}

// The digits of 0 to 999, each in four bytes, the last byte being how many are digits.
const std::array<std::array<char, 4>, 1000>& smallNumbers()
{
    static const auto table = [] {
        std::array<std::array<char, 4>, 1000> digits{};
        for (std::size_t v = 0; v < digits.size(); ++v) {
            const auto end = std::to_chars(digits[v].data(), digits[v].data() + 3, v).ptr;
            digits[v][3] = static_cast<char>(end - digits[v].data());
        }
        return digits;
    }();
    return table;
}

// count values in [min, max] as decimal text, each followed by the separator (the last one
// only when `trailing`): one read of the kernel's generator, written straight into one text.
std::string decimalList(int count, std::int32_t min, std::int32_t max, char separator,
                        bool trailing)
{
    std::vector<std::int32_t> values(static_cast<std::size_t>(count));
    RandomSource().uniform(min, max, values);
    // Room for the longest value of the range and a separator each, at least the four bytes
    // a small number's copy writes: a tight text is quicker to clear.
    const auto length = [](std::int32_t v) {
        char digits[11]; // "-2147483648"
        return std::size_t(std::to_chars(digits, digits + sizeof digits, v).ptr - digits);
    };
    const std::size_t widest = std::max<std::size_t>({length(min), length(max), 3});
    std::string text(values.size() * (widest + 1), '\0');
    char* at = text.data();
    const auto& small = smallNumbers();
    for (const std::int32_t value : values) {
        if (value >= 0 && value < 1000) {
            // Four bytes written, as many kept as the number has digits: no loop, no branch
            // on the length. There is room, as every value has widest + 1 bytes.
            std::memcpy(at, small[std::size_t(value)].data(), 4);
            at += small[std::size_t(value)][3];
        } else {
            at = std::to_chars(at, at + widest, value).ptr;
        }
        *at++ = separator;
    }
    if (!trailing && !values.empty())
        --at;
    text.resize(static_cast<std::size_t>(at - text.data()));
    return text;
}

// The body moved in, not copied as set_content would.
void setBody(httplib::Response& res, std::string body, const char* type)
{
    res.set_content("", 0, type);
    res.body = std::move(body);
}

void integers(const httplib::Params& params, httplib::Response& res)
{
    const int count = requireCount(params, "num");
    const std::int32_t min = requireBound(params, "min");
    const std::int32_t max = requireBound(params, "max");
    requireOrdered(min, max);
    setBody(res, decimalList(count, min, max, '\n', true), textType);
}

void json(const httplib::Params& params, httplib::Response& res)
{
    const int count = requireCount(params, "length");
    const std::int32_t min = boundOr(params, "min", 0);
    const std::int32_t max = boundOr(params, "max", 255);
    requireOrdered(min, max);
    setBody(res,
            R"({"type":"int","length":)" + std::to_string(count) + R"(,"data":[)" +
                decimalList(count, min, max, ',', false) + R"(],"success":true})",
            "application/json");
}

void bytes(const httplib::Params& params, httplib::Response& res)
{
    const int count = requireCount(params, "nbytes");
    std::string body(static_cast<std::size_t>(count), '\0');
    RandomSource().fill(std::as_writable_bytes(std::span(body)));
    res.set_content(body, "application/octet-stream");
}

using Format = void (*)(const httplib::Params&, httplib::Response&);

httplib::Server::Handler serving(Format format)
{
    return [format](const httplib::Request& req, httplib::Response& res) {
        try {
            format(requestParameters(req), res);
        } catch (const BadRequest& e) {
            reply(res, 400, e.what());
        }
    };
}

void refuseMethod(const httplib::Request& req, httplib::Response& res)
{
    if (!knownPaths.contains(req.path)) {
        reply(res, 404, "Error: no such page; see / for the list");
        return;
    }
    res.set_header("Allow", "GET, HEAD, POST");
    reply(res, 405, "Error: method " + req.method + " not allowed; use GET or POST");
}

} // namespace

LocalService::LocalService()
{
    // httplib's default adds SO_REUSEPORT, which would let a second server share a
    // port in use instead of failing; SO_REUSEADDR only survives TIME_WAIT.
    m_server.set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // A client comes back for batch after batch: keep its connection for many requests
    // (httplib's default closes it after five), and send a reply's body at once instead
    // of letting it wait behind the headers for the client's delayed acknowledgement.
    m_server.set_keep_alive_max_count(1000);
    m_server.set_tcp_nodelay(true);
    addRoutes();
}

LocalService::~LocalService()
{
    stop();
}

bool LocalService::bind(int port)
{
    errno = 0;
    if (port == 0) {
        const int chosen = m_server.bind_to_any_port(host);
        if (chosen > 0) {
            m_port = chosen;
            return true;
        }
    } else if (m_server.bind_to_port(host, port)) {
        m_port = port;
        return true;
    }
    m_error = errno != 0 ? std::strerror(errno) : "the port cannot be used";
    return false;
}

bool LocalService::listen()
{
    return m_port >= 0 && m_server.listen_after_bind();
}

void LocalService::stop()
{
    m_server.stop();
}

bool LocalService::isListening() const
{
    return m_server.is_running();
}

void LocalService::addRoutes()
{
    // Bodies here are a few form pairs; anything large is not a request for us.
    m_server.set_payload_max_length(64 * 1024);

    const auto index = [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(indexPage), textType);
    };
    const auto notFound = [](const httplib::Request&, httplib::Response& res) {
        reply(res, 404, "Error: no such page; see / for the list");
    };
    // Each page is served alike over GET and POST.
    const std::map<std::string, httplib::Server::Handler, std::less<>> pages = {
        {"/", index},
        {"/integers", serving(&integers)},
        {"/json", serving(&json)},
        {"/bytes", serving(&bytes)}};
    for (const auto& [path, handler] : pages)
        m_server.Get(path, handler).Post(path, handler);
    m_server.Get(".*", notFound).Post(".*", notFound);
    m_server.Put(".*", refuseMethod)
        .Patch(".*", refuseMethod)
        .Delete(".*", refuseMethod)
        .Options(".*", refuseMethod);

    m_server.set_pre_routing_handler(
        [pages, notFound](const httplib::Request& req, httplib::Response& res) {
            static const std::set<std::string, std::less<>> routed = {
                "GET", "HEAD", "POST", "PUT", "PATCH", "DELETE", "OPTIONS"};
            static const std::set<std::string, std::less<>> bodyRead = {"POST", "PUT", "PATCH"};
            // Methods httplib does not route (TRACE, CONNECT) come here instead of a bare 400.
            if (!routed.contains(req.method)) {
                refuseMethod(req, res);
                return httplib::Server::HandlerResponse::Handled;
            }
            // A request with neither a length nor chunks has no body, but httplib reads one for
            // these methods until the client closes the connection, and then answers 400 after its
            // read time limit: such a request is answered here, at once.
            if (!bodyRead.contains(req.method) || req.has_header("Content-Length") ||
                req.has_header("Transfer-Encoding"))
                return httplib::Server::HandlerResponse::Unhandled;
            if (req.method != "POST")
                refuseMethod(req, res);
            else if (const auto page = pages.find(req.path); page != pages.end())
                page->second(req, res);
            else
                notFound(req, res);
            return httplib::Server::HandlerResponse::Handled;
        });

    // Whatever httplib refuses on its own still gets a reason line.
    m_server.set_error_handler(
        httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
            if (!res.body.empty())
                return httplib::Server::HandlerResponse::Unhandled;
            reply(res, res.status,
                  "Error: the request cannot be served (HTTP " + std::to_string(res.status) + ")");
            return httplib::Server::HandlerResponse::Handled;
        }));

    m_server.set_exception_handler(
        [](const httplib::Request&, httplib::Response& res, std::exception_ptr error) {
            std::string what = "unknown failure";
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                what = e.what();
            } catch (...) {
            }
            reply(res, 500, "Error: " + what);
        });
}

} // namespace quenlar::local
