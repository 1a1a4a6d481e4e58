// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QString>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>

namespace quenlar {

// When each service may be sent its next request: not before its own interval after the
// previous one, nor before the end of a pause it asked for. Services are known by their
// index in the catalogue.
class Pacing final {
public:
    using Clock = std::chrono::steady_clock;

    // A request goes to the service now; with an interval the next one waits for it.
    void requestSent(std::int32_t service, std::chrono::milliseconds interval);
    // Holds the service's next request back for at least wait from now.
    void holdFor(std::int32_t service, std::chrono::milliseconds wait);
    // The earliest moment of the service's next request; nothing when none was ever held.
    std::optional<Clock::time_point> notBefore(std::int32_t service) const;
    bool mayRequestNow(std::int32_t service) const;

private:
    std::map<std::int32_t, Clock::time_point> m_notBefore;
};

// The pause a Retry-After header asks for, in seconds (digits only) or as an HTTP date, blanks
// around either ignored, at most a day so that no figure overflows the clock; nothing when the
// header holds neither.
std::optional<std::chrono::milliseconds> retryAfterDelay(const QString& header,
                                                         const QDateTime& now);

} // namespace quenlar
