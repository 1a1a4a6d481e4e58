// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/HttpRequest.h"
#include "platform/qt/QtEventPump.h"
#include "test_window/BusyCursorPump.h"
#include "test_window/ErrorReporter.h"
#include "test_window/frmMain.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>

namespace quenlar::test {

// Request objects for a window that is not meant to reach a service: asking for one fails
// the test (and the window's fetch raises ObjectNotSet).
inline HttpRequestFactory noRequestsExpected()
{
    return []() -> std::shared_ptr<HttpRequest> {
        ADD_FAILURE() << "the window asked for an HTTP request object";
        return nullptr;
    };
}

// The window's outside world in a test: the test's folder, reporter and request objects, and
// the event pump the program gives it. A test that wants requests that hold the thread wraps
// its factory with responsiveRequestFactory and this eventPump, as the program does.
inline FormEnvironment windowEnvironment(QString folder, std::shared_ptr<ErrorReporter> reporter,
                                         HttpRequestFactory makeRequest = noRequestsExpected())
{
    return FormEnvironment{std::move(folder), std::move(reporter), std::move(makeRequest),
                           std::make_shared<BusyCursorPump>(std::make_shared<QtEventPump>())};
}

} // namespace quenlar::test
