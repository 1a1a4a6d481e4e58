// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/HttpRequest.h"

#include <functional>
#include <memory>

namespace quenlar::draw {

// A draw asks a service for one batch after the other, each with the same request, and reads
// and writes a batch before it asks for the next. Sent ahead, the next request is answered
// while the batch before is read and written: its reply is there when the draw sends it.
// The caller decides when a request may go ahead: only when it is sure to be sent, so that no
// batch is asked for that the run does not use.
class LookAhead final {
public:
    // makeRequest makes the transport's request objects. A request goes ahead with startSend;
    // the request that takes its reply waits for it with finishSend, on its own thread.
    explicit LookAhead(HttpRequestFactory makeRequest);
    ~LookAhead();
    LookAhead(const LookAhead&) = delete;
    LookAhead& operator=(const LookAhead&) = delete;

    // Request objects that take the reply of the request sent ahead when they are sent the same
    // request synchronously, and send their own otherwise.
    HttpRequestFactory requests() const;
    // Asked once a synchronous request has its reply, a success, before anybody reads it:
    // true sends the same request again at once.
    void setSureToRepeat(std::function<bool()> sure);
    // Sends the last synchronous request once more, unless one is out already;
    // nothing before the first. The reply is kept for the next synchronous request, and dropped
    // when that request differs.
    void sendNext();
    // True while a request sent ahead waits to be taken.
    bool pending() const;

    struct Shared; // with the request objects

private:
    std::shared_ptr<Shared> m_shared;
};

} // namespace quenlar::draw
