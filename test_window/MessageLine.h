// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLabel>

#include <utility>
#include <vector>

namespace quenlar {

// A line of text for faults that need no dialog. Each source holds at most one message; the
// line shows the newest one still standing, so that clearing one uncovers the one before.
class MessageLine final : public QLabel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MessageLine)

public:
    explicit MessageLine(QWidget* parent = nullptr);

    void setMessage(const void* source, const QString& message);
    void clearMessage(const void* source);

private:
    void showNewest();

    std::vector<std::pair<const void*, QString>> m_messages; // oldest first
};

} // namespace quenlar
