// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "tests/support/LoopbackHttpServer.h"

#include <cstddef>
#include <string>

namespace quenlar::test {

// A handler that answers a body of about `bytes` digits in 64 KiB chunks, with no
// Content-Length: a client learns its size only by reading it.
inline LoopbackHttpServer::Handler chunkedDigits(std::size_t bytes)
{
    return [bytes](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider(
            "text/plain",
            [bytes, sent = std::size_t{0}](std::size_t, httplib::DataSink& sink) mutable {
                static const std::string chunk(64 * 1024, '9');
                if (sent >= bytes) {
                    sink.done();
                    return true;
                }
                sent += chunk.size();
                return sink.write(chunk.data(), chunk.size());
            });
    };
}

} // namespace quenlar::test
