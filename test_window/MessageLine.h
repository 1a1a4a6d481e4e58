// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLabel>

#include <vector>

namespace quenlar {

// A line of text for faults that need no dialog, and for notices such as what the window
// waits for. Each source holds at most one message; the line shows the newest one still
// standing, so that clearing one uncovers the one before. Faults are red, notices are not.
class MessageLine final : public QLabel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MessageLine)

public:
    explicit MessageLine(QWidget* parent = nullptr);

    void setMessage(const void* source, const QString& message, bool fault = true);
    // As setMessage, but a message of the source that still stands keeps its place, so that a
    // notice renewed with every reply does not cover a newer message.
    void renewMessage(const void* source, const QString& message, bool fault = true);
    void clearMessage(const void* source);

private:
    void showNewest();

    struct Message {
        const void* source;
        QString text;
        bool fault;
    };
    std::vector<Message> m_messages; // oldest first
    QPalette m_plain;
};

} // namespace quenlar
