// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <httplib.h>

#include <string>

namespace quenlar::test {

// One request as LoopbackHttpServer received it.
struct ReceivedRequest {
    std::string method;
    std::string path;   // without the query
    std::string target; // as on the request line: path and query
    std::string query;  // after the '?', empty when there is none
    std::string body;
    httplib::Headers headers; // names compare without regard to case

    // The first value of a header, empty when it is absent.
    std::string header(const std::string& name) const
    {
        const auto found = headers.find(name);
        return found == headers.end() ? std::string() : found->second;
    }
    bool hasHeader(const std::string& name) const { return headers.count(name) > 0; }
};

} // namespace quenlar::test
