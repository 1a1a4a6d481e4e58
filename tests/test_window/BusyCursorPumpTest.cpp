// SPDX-License-Identifier: GPL-3.0-or-later
// BusyCursorPump: the busy cursor while a request holds the thread, the waits still reaching
// the wrapped pump.
#include "test_window/BusyCursorPump.h"
#include "tests/support/FakeEventPump.h"
#include "tests/support/QStringPrinter.h"

#include <QCursor>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

namespace quenlar {
namespace {

// The override cursor as a letter: B busy, W the wait cursor someone else set, - none.
char cursorNow()
{
    const QCursor* cursor = QGuiApplication::overrideCursor();
    if (!cursor)
        return '-';
    return cursor->shape() == Qt::BusyCursor ? 'B' : cursor->shape() == Qt::WaitCursor ? 'W' : '?';
}

struct Case {
    const char* name;
    bool otherOverride;       // the program already shows a wait cursor of its own
    const char* steps;        // b begins a blocked wait, e ends one
    const char* cursors;      // after each step
    const char* wrappedWaits; // the wrapped pump's open waits after each step
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

const Case kCases[] = {
    {"oneWait", false, "be", "B-", "10"},
    {"nestedWaits_oneCursorUntilTheOutermostEnds", false, "bbee", "BBB-", "1210"},
    {"twoWaitsInTurn", false, "bebe", "B-B-", "1010"},
    {"overAnotherOverride_givesItBack", true, "bbee", "BBBW", "1210"},
};

class BusyCursor : public ::testing::TestWithParam<Case> {};

TEST_P(BusyCursor, showsDuringBlockedWaits_andPassesThemOn)
{
    const Case& c = GetParam();
    ASSERT_EQ(cursorNow(), '-');
    if (c.otherOverride)
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    auto wrapped = std::make_shared<test::FakeEventPump>();
    BusyCursorPump pump(wrapped);
    std::string cursors;
    std::string waits;
    for (const char* step = c.steps; *step; ++step) {
        if (*step == 'b')
            pump.beginBlockedWait();
        else
            pump.endBlockedWait();
        cursors += cursorNow();
        waits += char('0' + wrapped->blockedWaits);
    }
    EXPECT_EQ(cursors, c.cursors);
    EXPECT_EQ(waits, c.wrappedWaits);
    if (c.otherOverride)
        QGuiApplication::restoreOverrideCursor();
    EXPECT_EQ(cursorNow(), '-');
}

INSTANTIATE_TEST_SUITE_P(Table, BusyCursor, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace quenlar
