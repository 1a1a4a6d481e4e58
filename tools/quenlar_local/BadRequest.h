// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <stdexcept>
#include <string>

namespace quenlar::local {

// A request the service refuses with 400; what() is the reason line without its
// line feed, e.g. "Error: num must be an integer from 1 to 10000".
class BadRequest final : public std::runtime_error {
public:
    explicit BadRequest(const std::string& reason)
        : std::runtime_error(reason)
    {
    }
};

} // namespace quenlar::local
