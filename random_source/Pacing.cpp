// SPDX-License-Identifier: GPL-3.0-or-later
#include "random_source/Pacing.h"

#include <QRegularExpression>

#include <algorithm>

namespace quenlar {

namespace {

constexpr qint64 kLongestHoldMs = 24 * 60 * 60 * 1000;

qint64 wallNow()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// The earliest next request a stored record allows, in UTC milliseconds. A time that cannot be
// right (a hold beyond the longest, a request still to come) counts as none: the clock was set
// back, or the file was edited, and it would hold the service for good.
std::optional<qint64> storedNotBefore(const PaceRecord& record, std::chrono::milliseconds interval,
                                      qint64 now)
{
    std::optional<qint64> until;
    if (record.heldUntil && *record.heldUntil <= now + kLongestHoldMs)
        until = record.heldUntil;
    if (record.lastRequest && *record.lastRequest <= now && interval.count() > 0)
        until = std::max(until.value_or(0), *record.lastRequest + interval.count());
    return until;
}

} // namespace

Pacing::Pacing(std::shared_ptr<PaceStore> store)
    : m_store(std::move(store))
{
}

void Pacing::remember(std::int32_t index, Clock::time_point notBefore)
{
    auto& kept = m_notBefore[index];
    kept = std::max(kept, notBefore);
}

void Pacing::requestSent(const PacedService& service)
{
    if (service.interval.count() <= 0)
        return;
    remember(service.index, Clock::now() + service.interval); // a longer pause may stay
    if (m_store) {
        const qint64 now = wallNow();
        m_store->update(service.address, [now](PaceRecord& record) {
            record.lastRequest = std::max(record.lastRequest.value_or(now), now);
            return true;
        });
    }
}

bool Pacing::takeTurn(const PacedService& service)
{
    const auto kept = m_notBefore.find(service.index);
    if (kept != m_notBefore.end() && Clock::now() < kept->second)
        return false;
    if (m_store) {
        bool free = true;
        const auto claim = [&](PaceRecord& record) {
            // Read under the store's lock, so that the time kept is as late as it can be.
            const qint64 now = wallNow();
            const auto until = storedNotBefore(record, service.interval, now);
            free = !until || *until <= now;
            if (!free || service.interval.count() <= 0)
                return false;
            record.lastRequest = now;
            return true;
        };
        // Only an interval needs the time of the request: without one, a look is enough.
        if (service.interval.count() > 0) {
            m_store->update(service.address, claim);
        } else {
            PaceRecord record = m_store->read(service.address);
            claim(record);
        }
        if (!free)
            return false;
    }
    if (service.interval.count() > 0)
        remember(service.index, Clock::now() + service.interval);
    return true;
}

void Pacing::holdFor(const PacedService& service, std::chrono::milliseconds wait)
{
    remember(service.index, Clock::now() + wait);
    if (m_store) {
        const qint64 until = wallNow() + wait.count();
        m_store->update(service.address, [until](PaceRecord& record) {
            record.heldUntil = std::max(record.heldUntil.value_or(until), until);
            return true;
        });
    }
}

void Pacing::told(const PacedService& service, std::vector<Allowance> left)
{
    if (!m_store) {
        m_told[service.index] = std::move(left);
        return;
    }
    m_store->update(service.address, [&left](PaceRecord& record) {
        record.left = std::move(left);
        return true;
    });
}

std::vector<Allowance> Pacing::lastTold(const PacedService& service) const
{
    if (!m_store) {
        const auto found = m_told.find(service.index);
        return found == m_told.end() ? std::vector<Allowance>() : found->second;
    }
    return m_store->read(service.address).left;
}

std::optional<Pacing::Clock::time_point> Pacing::notBefore(const PacedService& service) const
{
    std::optional<Clock::time_point> result;
    if (const auto kept = m_notBefore.find(service.index); kept != m_notBefore.end())
        result = kept->second;
    if (m_store) {
        const qint64 now = wallNow();
        if (const auto until =
                storedNotBefore(m_store->read(service.address), service.interval, now)) {
            const auto at = Clock::now() + std::chrono::milliseconds(*until - now);
            result = std::max(result.value_or(at), at);
        }
    }
    return result;
}

bool Pacing::mayRequestNow(const PacedService& service) const
{
    const auto until = notBefore(service);
    return !until || Clock::now() >= *until;
}

namespace {

// The month of an HTTP date's English abbreviation, 0 for none.
int monthOf(QStringView name)
{
    static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int i = 0; i < 12; ++i) {
        if (name == QLatin1String(months[i]))
            return i + 1;
    }
    return 0;
}

QDateTime utcAt(int year, QStringView month, int day, QStringView clock)
{
    const QDate date(year, monthOf(month), day);
    const QTime time = QTime::fromString(clock.toString(), QStringLiteral("HH:mm:ss"));
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time, Qt::UTC);
}

// An HTTP date in any of the three forms a recipient must read: "Sun, 06 Nov 1994 08:49:37
// GMT", the obsolete "Sunday, 06-Nov-94 08:49:37 GMT" and asctime's "Sun Nov  6 08:49:37
// 1994"; invalid when the text is none.
QDateTime httpDate(const QString& text, const QDateTime& now)
{
    static const QRegularExpression preferred(QStringLiteral(
        R"(^(?:Mon|Tue|Wed|Thu|Fri|Sat|Sun), (\d\d) ([A-Z][a-z]{2}) (\d{4}) (\d\d:\d\d:\d\d) GMT$)"));
    static const QRegularExpression rfc850(QStringLiteral(
        R"(^(?:Monday|Tuesday|Wednesday|Thursday|Friday|Saturday|Sunday), (\d\d)-([A-Z][a-z]{2})-(\d\d) (\d\d:\d\d:\d\d) GMT$)"));
    static const QRegularExpression asctime(QStringLiteral(
        R"(^(?:Mon|Tue|Wed|Thu|Fri|Sat|Sun) ([A-Z][a-z]{2}) ([ \d]\d) (\d\d:\d\d:\d\d) (\d{4})$)"));
    if (const auto m = preferred.match(text); m.hasMatch())
        return utcAt(m.capturedView(3).toInt(), m.capturedView(2), m.capturedView(1).toInt(),
                     m.capturedView(4));
    if (const auto m = rfc850.match(text); m.hasMatch()) {
        // A two-digit year more than 50 years ahead is the latest past year that ends so.
        int year = now.date().year() / 100 * 100 + m.capturedView(3).toInt();
        if (year > now.date().year() + 50)
            year -= 100;
        return utcAt(year, m.capturedView(2), m.capturedView(1).toInt(), m.capturedView(4));
    }
    if (const auto m = asctime.match(text); m.hasMatch())
        return utcAt(m.capturedView(4).toInt(), m.capturedView(1),
                     m.capturedView(2).trimmed().toInt(), m.capturedView(3));
    return {};
}

} // namespace

std::optional<std::chrono::milliseconds> retryAfterDelay(const QString& header,
                                                         const QDateTime& now)
{
    constexpr qint64 longest = 24 * 60 * 60 * 1000;
    const QString text = header.trimmed();
    if (!text.isEmpty() &&
        std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; })) {
        bool fits = false;
        const qulonglong seconds = text.toULongLong(&fits);
        // Digits beyond 64 bits ask for more than a day all the same.
        return std::chrono::milliseconds(
            !fits || seconds > qulonglong(longest / 1000) ? longest : qint64(seconds) * 1000);
    }
    if (const QDateTime until = httpDate(text, now); until.isValid())
        return std::chrono::milliseconds(std::clamp(now.msecsTo(until), qint64(0), longest));
    return std::nullopt;
}

} // namespace quenlar
