// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/quenlar_local/Parameters.h"

#include "tools/quenlar_local/BadRequest.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <system_error>

namespace quenlar::local {

namespace {

// Parses as 64 bits, then checks the 32-bit range, so "2147483648" parses but still fails. A value
// outside 64 bits, or one that is no number, gets the same message, e.g. "Error: min must be an
// integer from -2147483648 to 2147483647".
std::int32_t toBound(const std::string& name, const std::string& text)
{
    using Limits = std::numeric_limits<std::int32_t>;
    const auto value = parseDecimal(text);
    if (!value || *value < Limits::min() || *value > Limits::max()) {
        throw BadRequest("Error: " + name + " must be an integer from " +
                         std::to_string(Limits::min()) + " to " + std::to_string(Limits::max()));
    }
    return static_cast<std::int32_t>(*value);
}

// Either letter case is accepted; -1 marks a character that is not a hex digit.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// "a%2Bb+c" decodes to "a+b c". A "%" without two hex digits after it, as in a trailing "%4" or
// "%zz", is copied as written.
std::string formDecode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 &&
                   hexDigit(text[i + 2]) >= 0) {
            // The decoded byte may be any value, zero included, and the string keeps it.
            out += static_cast<char>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

// Pairs are split on '&' and on their first '=' before decoding, so an encoded "%26" stays inside
// its value. For example, "a=1&&=x&b" adds a="1" and b="", and skips the empty pair and "=x".
void addFormPairs(std::string_view text, httplib::Params& params)
{
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('&'), text.size());
        const std::string_view pair = text.substr(0, end);
        // The min keeps remove_prefix in bounds for the last pair, which has no '&' after it.
        text.remove_prefix(std::min(end + 1, text.size()));
        const std::size_t equals = std::min(pair.find('='), pair.size());
        const std::string_view name = pair.substr(0, equals);
        if (name.empty())
            continue;
        const std::string_view value = pair.substr(std::min(equals + 1, pair.size()));
        // A multimap's emplace puts a repeated name after the ones already there. Values from the
        // query therefore come before those from the body, and parameter() returns the first.
        params.emplace(formDecode(name), formDecode(value));
    }
}

std::optional<std::int64_t> parseDecimal(std::string_view text)
{
    // The scan rejects "", a lone "-", "+5" and " 5" before from_chars runs.
    const std::size_t digitsFrom = !text.empty() && text.front() == '-' ? 1 : 0;
    if (text.size() == digitsFrom)
        return std::nullopt;
    for (std::size_t i = digitsFrom; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
    }
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A number too large for 64 bits, such as twenty nines, fails here as out of range.
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<std::string> parameter(const httplib::Params& params, const std::string& name)
{
    // lower_bound: the first of several values, as they arrived.
    const auto it = params.lower_bound(name);
    // lower_bound returns the first key not less than the name, which may be a different name;
    // hence the equality check.
    if (it == params.end() || it->first != name)
        return std::nullopt;
    return it->second;
}

int requireCount(const httplib::Params& params, const std::string& name)
{
    const auto text = parameter(params, name);
    if (!text)
        throw BadRequest("Error: " + name + " is missing");
    const auto value = parseDecimal(*text);
    // "0", "10001" and "1.5" all fail with the same message.
    if (!value || *value < 1 || *value > maxCount) {
        throw BadRequest("Error: " + name + " must be an integer from 1 to " +
                         std::to_string(maxCount));
    }
    return static_cast<int>(*value);
}

std::int32_t requireBound(const httplib::Params& params, const std::string& name)
{
    const auto text = parameter(params, name);
    if (!text)
        throw BadRequest("Error: " + name + " is missing");
    return toBound(name, *text);
}

std::int32_t boundOr(const httplib::Params& params, const std::string& name, std::int32_t fallback)
{
    const auto text = parameter(params, name);
    // The fallback covers only a missing name; a value that is present but malformed still throws.
    return text ? toBound(name, *text) : fallback;
}

void requireOrdered(std::int32_t min, std::int32_t max)
{
    // Equal bounds pass, giving a range of a single value.
    if (min > max)
        throw BadRequest("Error: min must not be greater than max");
}

} // namespace quenlar::local
