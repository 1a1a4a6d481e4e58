// SPDX-License-Identifier: GPL-3.0-or-later
// ForwardingEventPump: every virtual of EventPump reaches the wrapped pump, once.
#include "platform/ForwardingEventPump.h"
#include "tests/support/DeclaredVirtuals.h"
#include "tests/support/QStringPrinter.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>

namespace quenlar {
namespace {

using namespace std::chrono_literals;

// Records each call with its arguments; quitting answers what no default would.
class RecordingPump final : public EventPump {
public:
    // Each recorder method appends only its own name and arguments, so the single entry a row
    // expects shows exactly which virtual the forwarder reached.
    void processEvents() override { calls << QStringLiteral("processEvents"); }
    void pause(std::chrono::milliseconds duration) override
    {
        calls << QStringLiteral("pause %1").arg(duration.count());
    }
    // Answering true lets the row's "yes" tell an answer passed through from a forwarder that
    // returned false without asking.
    bool quitting() const override
    {
        calls << QStringLiteral("quitting");
        return true;
    }
    void requestQuit() override { calls << QStringLiteral("requestQuit"); }
    void beginBlockedWait() override { calls << QStringLiteral("beginBlockedWait"); }
    void abandonWaits(bool abandon) override
    {
        calls << QStringLiteral("abandonWaits %1").arg(abandon ? "true" : "false");
    }
    bool waitsAbandoned() const override
    {
        calls << QStringLiteral("waitsAbandoned");
        return true;
    }
    void processWhileBlocked() override { calls << QStringLiteral("processWhileBlocked"); }
    void endBlockedWait() override { calls << QStringLiteral("endBlockedWait"); }
    std::function<void()> wakerForOtherThreads() override
    {
        calls << QStringLiteral("wakerForOtherThreads");
        return [] {};
    }

    // Mutable so that the const queries quitting and waitsAbandoned can record as well.
    mutable QStringList calls;
};

// One row for each virtual of EventPump, used both as a test parameter and as the list that the
// last test compares against the header.
struct Row {
    const char* name;                        // the virtual
    std::function<QString(EventPump&)> call; // calls it; its answer as text
    QString recorded;                        // what the wrapped pump saw
    // Empty for the void virtuals, whose lambdas return an empty QString and so compare equal to
    // it.
    QString answer;
};

// Gtest calls this to show a parameter in test output; printing only the name keeps the
// std::function member out of it.
void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.name;
}

// The names must be unique and usable in test names, since the suite's name generator turns each
// one into a test suffix.
const Row kRows[] = {
    {"processEvents",
     [](EventPump& p) {
         p.processEvents();
         return QString();
     },
     "processEvents", ""},
    {"pause",
     [](EventPump& p) {
         // Recorded as "pause 250" because the recorder prints the count of the millisecond
         // duration.
         p.pause(250ms);
         return QString();
     },
     "pause 250", ""},
    {"quitting", [](EventPump& p) { return QString::fromLatin1(p.quitting() ? "yes" : "no"); },
     "quitting", "yes"},
    {"requestQuit",
     [](EventPump& p) {
         p.requestQuit();
         return QString();
     },
     "requestQuit", ""},
    {"abandonWaits",
     [](EventPump& p) {
         p.abandonWaits(true);
         return QString();
     },
     "abandonWaits true", ""},
    {"waitsAbandoned",
     [](EventPump& p) { return QString::fromLatin1(p.waitsAbandoned() ? "yes" : "no"); },
     "waitsAbandoned", "yes"},
    {"beginBlockedWait",
     [](EventPump& p) {
         p.beginBlockedWait();
         return QString();
     },
     "beginBlockedWait", ""},
    {"processWhileBlocked",
     [](EventPump& p) {
         p.processWhileBlocked();
         return QString();
     },
     "processWhileBlocked", ""},
    {"endBlockedWait",
     [](EventPump& p) {
         p.endBlockedWait();
         return QString();
     },
     "endBlockedWait", ""},
    {"wakerForOtherThreads",
     [](EventPump& p) {
         // The recorder returns a non-empty lambda, so `wake` tests true; a forwarder that
         // returned a default std::function would give "none".
         const auto wake = p.wakerForOtherThreads();
         return QString::fromLatin1(wake ? "a waker" : "none");
     },
     "wakerForOtherThreads", "a waker"},
};

class ForwardedPumpCall : public ::testing::TestWithParam<Row> {};

TEST_P(ForwardedPumpCall, reachesTheWrappedPumpOnce_andReturnsItsAnswer)
{
    const Row& row = GetParam();
    auto recording = std::make_shared<RecordingPump>();
    // The recorder is shared with the forwarder, and this test keeps its own reference so it can
    // read `calls` afterwards.
    ForwardingEventPump forwarding(recording);
    const QString answer = row.call(forwarding);
    // Comparing with a one-element list checks that the call arrived, that it arrived exactly
    // once, and that no other virtual was touched.
    EXPECT_EQ(recording->calls, QStringList{row.recorded});
    EXPECT_EQ(answer, row.answer);
}

INSTANTIATE_TEST_SUITE_P(EveryVirtual, ForwardedPumpCall, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ForwardingEventPump, everyVirtualOfEventPump_hasARow)
{
    QStringList rows;
    for (const Row& row : kRows)
        rows << QString::fromLatin1(row.name);
    // Sorting takes the order of kRows out of the check; equality then holds only if
    // declaredVirtuals lists the header's names in the same sorted order.
    rows.sort();
    EXPECT_EQ(rows,
              test::declaredVirtuals(QStringLiteral(QUENLAR_SOURCE_DIR "/platform/EventPump.h")))
        << "a virtual of EventPump without a row here may not be forwarded by "
           "ForwardingEventPump";
}

} // namespace
} // namespace quenlar
