// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/ReadyStateLog.h"

#include <QThread>

#include <algorithm>

namespace quenlar::test {

void ReadyStateLog::attach(HttpRequest& request)
{
    // The handler keeps its own copy of the shared entries pointer, so recording goes on working
    // after the log object is gone. The request itself is held only as a raw pointer.
    request.setOnReadyStateChange([entries = m_entries, request = &request,
                                   owner = QThread::currentThread()] {
        // Each notification stores a snapshot of the request as it stands at that moment.
        entries->push_back(Entry{request->readyState(), request->status(), request->responseText(),
                                 request->transportError(), QThread::currentThread() == owner});
    });
}

std::vector<int> ReadyStateLog::states() const
{
    std::vector<int> states;
    for (const Entry& entry : *m_entries) {
        states.push_back(entry.readyState);
    }
    return states;
}

bool ReadyStateLog::sawDone() const
{
    return std::any_of(m_entries->begin(), m_entries->end(),
                       [](const Entry& entry) { return entry.readyState == HttpRequest::Done; });
}

} // namespace quenlar::test
