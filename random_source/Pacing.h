// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "random_source/PaceStore.h"

#include <QDateTime>
#include <QString>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace quenlar {

// A service as its pace knows it.
struct PacedService {
    std::int32_t index = 0; // in the catalogue: the key while the program runs
    QString address;        // the request URL as the catalogue writes it: the key in a store
    std::chrono::milliseconds interval{0}; // least time from one request to the next
};

// When each service may be sent its next request: not before its own interval after the
// previous one, nor before the end of a pause it asked for. Without a store the pace lasts as
// long as this object and services are known by their index; with one it is also kept there
// by address, so that other runs and other programs keep to it too.
class Pacing final {
public:
    using Clock = std::chrono::steady_clock;

    explicit Pacing(std::shared_ptr<PaceStore> store = {});

    // A request goes to the service now; with an interval the next one waits for it.
    void requestSent(const PacedService& service);
    // When the service's turn has come: records a request as requestSent does and returns
    // true. Otherwise false, for instance when another program took the turn since the last
    // look: checked and recorded as one step of the store.
    bool takeTurn(const PacedService& service);
    // Holds the service's next request back for at least wait from now.
    void holdFor(const PacedService& service, std::chrono::milliseconds wait);
    // What the service said it still allows now, replacing what it said before.
    void told(const PacedService& service, std::vector<Allowance> left);
    // What the service last said it allows; empty when it never said.
    std::vector<Allowance> lastTold(const PacedService& service) const;
    // The earliest moment of the service's next request; nothing when none was ever held.
    std::optional<Clock::time_point> notBefore(const PacedService& service) const;
    bool mayRequestNow(const PacedService& service) const;

private:
    void remember(std::int32_t index, Clock::time_point notBefore);

    std::shared_ptr<PaceStore> m_store;
    std::map<std::int32_t, Clock::time_point> m_notBefore;
    // Without a store: what each service last said it allows.
    std::map<std::int32_t, std::vector<Allowance>> m_told;
};

// The pause a Retry-After header asks for, in seconds (digits only) or as an HTTP date, blanks
// around either ignored, at most a day so that no figure overflows the clock; nothing when the
// header holds neither.
std::optional<std::chrono::milliseconds> retryAfterDelay(const QString& header,
                                                         const QDateTime& now);

} // namespace quenlar
