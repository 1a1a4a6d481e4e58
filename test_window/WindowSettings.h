// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

class QSettings;

namespace quenlar {

// What the window keeps from one run to the next; what was never kept is absent.
struct RememberedWindow {
    QString service; // by name, empty when none was kept
    // The boxes as they were typed, whether their handlers took the text or not.
    std::optional<QString> bufferLength;
    std::optional<QString> bufferAccuracy;
    std::optional<QString> speed;
    std::optional<QString> multiplier;
    std::optional<QByteArray> geometry;
    bool distributionOpen = false;
    std::optional<QByteArray> distributionGeometry;
};

// The window's settings in a QSettings store. Without a store nothing is read or written, so
// that every window starts as the first one did.
class WindowSettings final {
public:
    explicit WindowSettings(std::shared_ptr<QSettings> settings);

    // What was kept; all absent without a store.
    RememberedWindow read() const;
    // Keeps every value given and leaves the kept value of an absent one as it was.
    void write(const RememberedWindow& window);

private:
    std::shared_ptr<QSettings> m_settings;
};

} // namespace quenlar
