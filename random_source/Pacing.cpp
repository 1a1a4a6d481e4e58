// SPDX-License-Identifier: GPL-3.0-or-later
#include "random_source/Pacing.h"

#include <algorithm>

namespace quenlar {

void Pacing::requestSent(std::int32_t service, std::chrono::milliseconds interval)
{
    if (interval.count() > 0)
        holdFor(service, interval); // a pause the service asked for may end later
}

void Pacing::holdFor(std::int32_t service, std::chrono::milliseconds wait)
{
    auto& notBefore = m_notBefore[service];
    notBefore = std::max(notBefore, Clock::now() + wait);
}

std::optional<Pacing::Clock::time_point> Pacing::notBefore(std::int32_t service) const
{
    const auto found = m_notBefore.find(service);
    if (found == m_notBefore.end())
        return std::nullopt;
    return found->second;
}

bool Pacing::mayRequestNow(std::int32_t service) const
{
    const auto until = notBefore(service);
    return !until || Clock::now() >= *until;
}

namespace {

// An HTTP date, "Sun, 06 Nov 1994 08:49:37 GMT"; invalid when the text is none.
QDateTime httpDate(QString text)
{
    // Qt reads the date with a numeric zone only.
    if (!text.endsWith(QStringLiteral(" GMT")))
        return {};
    text.chop(3);
    return QDateTime::fromString(text + QStringLiteral("+0000"), Qt::RFC2822Date);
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
    if (const QDateTime until = httpDate(text); until.isValid())
        return std::chrono::milliseconds(std::clamp(now.msecsTo(until), qint64(0), longest));
    return std::nullopt;
}

} // namespace quenlar
