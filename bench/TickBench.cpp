// SPDX-License-Identifier: GPL-3.0-or-later
// The time of one printing tick with a long list, the window shown and its events processed.
#include "platform/qt/QtEventPump.h"
#include "test_window/BusyCursorPump.h"
#include "test_window/ErrorReporter.h"
#include "test_window/frmMain.h"
#include "test_window/NumberListModel.h"
#include "tests/support/FakeHttpRequest.h"

#include <QApplication>
#include <QFile>
#include <QListView>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <vector>

using namespace quenlar;

namespace {

// Every error report is dropped, so a report neither prints nor stops the run.
class SilentReporter final : public ErrorReporter {
public:
    void report(const QString&) override {}
};

// The catalogue's URL is never used for replies: the request factory below answers each request
// with the same fake reply.
const char* catalogue = R"(<c><collection><service name="bench"><description/>
<request type="get" async="false">http://127.0.0.1:1/</request><data/>
<limits><amount min="1" max="10000"/><number min="0" max="255"/></limits>
<reader><begin>0</begin><end>0</end><replace/><delimiter>%0A</delimiter><method>1</method><trim/></reader>
</service></collection></c>)";

// With events: the tick as the user meets it, painted. Without: the handler alone, events
// processed outside the timing.
void tick(benchmark::State& state, bool timeEvents)
{
    // The window reads this folder in Form_Load; the temporary folder and its catalogue are
    // removed when dir goes out of scope.
    QTemporaryDir dir;
    QFile file(dir.filePath("Services.xml"));
    file.open(QIODevice::WriteOnly);
    file.write(catalogue);
    file.close();
    QString reply;
    // 10,000 lines cycling through 0 to 255, the service's largest amount.
    for (int i = 0; i < 10000; ++i)
        reply += QString::number(i % 256) + u'\n';
    frmMain form({dir.path(), std::make_shared<SilentReporter>(),
                  [&] {
                      auto r = std::make_shared<test::FakeHttpRequest>();
                      r->text = reply;
                      return r;
                  },
                  std::make_shared<BusyCursorPump>(std::make_shared<QtEventPump>())});
    // The catalogue is loaded before the window is shown, and one fill is asked for before any
    // list is built.
    form.Form_Load();
    form.show();
    form.cmdUpdate_Click();
    auto* model = static_cast<NumberListModel*>(form.findChild<QListView*>("lstNumbers")->model());
    // The list length comes from the registered arguments: 1000, 32767, 1,000,000 or 10,000,000.
    const int entries = int(state.range(0));
    std::vector<double> list;
    list.reserve(std::size_t(entries));
    // Values lie from -10000 to 10000; for i = 3, 23757 % 20001 = 3756, giving -6244. The 7919LL
    // keeps i * 7919 in 64 bits, as 10,000,000 * 7919 is past int's range.
    for (int i = 0; i < entries; ++i)
        list.push_back(double((i * 7919LL) % 20001 - 10000));
    model->append(list);
    // Laying out the new list here keeps that cost out of the first timed tick.
    QApplication::processEvents();
    for (auto _ : state) {
        form.tmrPrint_Timer();
        if (timeEvents) {
            QApplication::processEvents();
        } else {
            state.PauseTiming();
            QApplication::processEvents();
            state.ResumeTiming();
        }
        // Once ticks have added 256 rows, the list is reset to its first length with the clock
        // paused, so every timed tick meets a list of entries to entries + 255 rows.
        if (model->rowCount() >= entries + 256) {
            state.PauseTiming(); // keep the list near its length
            model->clear();
            model->append(list);
            QApplication::processEvents();
            state.ResumeTiming();
        }
    }
}

} // namespace

BENCHMARK_CAPTURE(tick, withEvents, true)
    ->Arg(1000)
    ->Arg(32767)
    ->Arg(1000000)
    ->Arg(10000000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(tick, handler, false)
    ->Arg(1000)
    ->Arg(32767)
    ->Arg(1000000)
    ->Arg(10000000)
    ->Unit(benchmark::kMicrosecond);
