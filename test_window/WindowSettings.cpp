// SPDX-License-Identifier: GPL-3.0-or-later
#include "test_window/WindowSettings.h"

#include <QSettings>

#include <utility>

namespace quenlar {

namespace {

// The names under which the settings are kept.
const QString kService = QStringLiteral("window/service");
const QString kBufferLength = QStringLiteral("window/bufferLength");
const QString kBufferAccuracy = QStringLiteral("window/bufferAccuracy");
const QString kSpeed = QStringLiteral("window/speed");
const QString kMultiplier = QStringLiteral("window/multiplier");
const QString kGeometry = QStringLiteral("window/geometry");
const QString kDistributionOpen = QStringLiteral("distribution/open");
const QString kDistributionGeometry = QStringLiteral("distribution/geometry");

// Absent rather than empty when the key was never kept, so a box kept empty differs from one never
// kept.
std::optional<QString> textOf(const QSettings& settings, const QString& key)
{
    if (!settings.contains(key))
        return std::nullopt;
    return settings.value(key).toString();
}

// The stored window geometry comes back as raw bytes, absent when never kept.
std::optional<QByteArray> bytesOf(const QSettings& settings, const QString& key)
{
    if (!settings.contains(key))
        return std::nullopt;
    return settings.value(key).toByteArray();
}

// An absent value writes nothing and removes nothing: the stored entry, if any, stays as it was.
template <typename T>
void keep(QSettings& settings, const QString& key, const std::optional<T>& value)
{
    if (value)
        settings.setValue(key, *value);
}

} // namespace

WindowSettings::WindowSettings(std::shared_ptr<QSettings> settings)
    : m_settings(std::move(settings))
{
}

RememberedWindow WindowSettings::read() const
{
    // Without a store every field keeps its initial value: service empty, each optional absent,
    // distributionOpen false.
    if (!m_settings)
        return {};
    // Service and distributionOpen skip the presence check: a missing key reads as an empty string
    // and as false.
    const QSettings& settings = *m_settings;
    return {
        settings.value(kService).toString(),
        textOf(settings, kBufferLength),
        textOf(settings, kBufferAccuracy),
        textOf(settings, kSpeed),
        textOf(settings, kMultiplier),
        bytesOf(settings, kGeometry),
        settings.value(kDistributionOpen).toBool(),
        bytesOf(settings, kDistributionGeometry),
    };
}

void WindowSettings::write(const RememberedWindow& window)
{
    if (!m_settings)
        return;
    QSettings& settings = *m_settings;
    // Service and distributionOpen are always written; the other fields only when present.
    settings.setValue(kService, window.service);
    keep(settings, kBufferLength, window.bufferLength);
    keep(settings, kBufferAccuracy, window.bufferAccuracy);
    keep(settings, kSpeed, window.speed);
    keep(settings, kMultiplier, window.multiplier);
    keep(settings, kGeometry, window.geometry);
    settings.setValue(kDistributionOpen, window.distributionOpen);
    keep(settings, kDistributionGeometry, window.distributionGeometry);
    // Writes the changes to permanent storage now rather than leaving it to QSettings later.
    settings.sync();
}

} // namespace quenlar
