// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "random_source/Error.h"

#include <functional>
#include <optional>

namespace quenlar::test {

// The kind of the error that f raises, or nothing when it raises none.
inline std::optional<ErrorKind> kindOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Error& e) {
        return e.kind();
    }
    return std::nullopt;
}

// The error that f raises, or nothing when it raises none.
inline std::optional<Error> caught(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Error& e) {
        return e;
    }
    return std::nullopt;
}

} // namespace quenlar::test
