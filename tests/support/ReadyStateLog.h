// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/HttpRequest.h"

#include <QString>

#include <memory>
#include <vector>

namespace quenlar::test {

// Becomes a request's handler and records what the request showed at each notification.
class ReadyStateLog final {
public:
    struct Entry {
        int readyState = 0;
        int status = 0;
        QString text;
        QString error;
        bool onOwnerThread = false; // ran on the thread that attached the log
    };

    // Installs the log as request's handler; the request must outlive its notifications only.
    void attach(HttpRequest& request);

    std::vector<Entry> entries() const { return *m_entries; }
    // The ready states in the order they were notified.
    std::vector<int> states() const;
    // True once a notification showed state 4.
    bool sawDone() const;

private:
    std::shared_ptr<std::vector<Entry>> m_entries = std::make_shared<std::vector<Entry>>();
};

} // namespace quenlar::test
