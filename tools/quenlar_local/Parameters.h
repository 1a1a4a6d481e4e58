// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <httplib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Reading the numbers of a request. Every failure throws BadRequest with the line
// the client gets back.
namespace quenlar::local {

inline constexpr std::int64_t maxCount = 10'000;

// The whole text as a plain decimal integer: digits with an optional leading minus,
// nothing else (no plus, blanks, exponent or fraction). Empty when it is not one or
// does not fit in 64 bits.
std::optional<std::int64_t> parseDecimal(std::string_view text);

// Adds the pairs of an "application/x-www-form-urlencoded" text ("a=1&b=%32") to params:
// "+" is a space, "%XX" the byte XX (kept as written when XX is no hex pair), a pair
// without "=" has the empty value, and pairs with an empty name are skipped.
void addFormPairs(std::string_view text, httplib::Params& params);

// The first value given for the name, if any.
std::optional<std::string> parameter(const httplib::Params& params, const std::string& name);

// A required count from 1 to maxCount.
int requireCount(const httplib::Params& params, const std::string& name);

// A bound within the 32-bit signed range; required, or with a fallback.
std::int32_t requireBound(const httplib::Params& params, const std::string& name);
std::int32_t boundOr(const httplib::Params& params, const std::string& name, std::int32_t fallback);

// Throws unless min <= max.
void requireOrdered(std::int32_t min, std::int32_t max);

} // namespace quenlar::local
