// SPDX-License-Identifier: GPL-3.0-or-later
// The time of one printing tick with a long list: the average is read from every entry.
#include "test_window/ErrorReporter.h"
#include "test_window/frmMain.h"
#include "tests/support/FakeHttpRequest.h"

#include <QFile>
#include <QListView>
#include <QStringListModel>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace quenlar;

namespace {

class SilentReporter final : public ErrorReporter {
public:
    void report(const QString&) override {}
};

const char* catalogue = R"(<c><collection><service name="bench"><description/>
<request type="get" async="false">http://127.0.0.1:1/</request><data/>
<limits><amount min="1" max="10000"/><number min="0" max="255"/></limits>
<reader><begin>0</begin><end>0</end><replace/><delimiter>%0A</delimiter><method>1</method><trim/></reader>
</service></collection></c>)";

void tick(benchmark::State& state)
{
    QTemporaryDir dir;
    QFile file(dir.filePath("Services.xml"));
    file.open(QIODevice::WriteOnly);
    file.write(catalogue);
    file.close();
    QString reply;
    for (int i = 0; i < 10000; ++i)
        reply += QString::number(i % 256) + u'\n';
    frmMain form({dir.path(),
                  std::make_shared<SilentReporter>(),
                  [&] {
                      auto r = std::make_shared<test::FakeHttpRequest>();
                      r->text = reply;
                      return r;
                  },
                  {}});
    form.Form_Load();
    form.cmdUpdate_Click();
    auto* model = static_cast<QStringListModel*>(form.findChild<QListView*>("lstNumbers")->model());
    const int entries = int(state.range(0));
    QStringList list;
    for (int i = 0; i < entries; ++i)
        list << QString::number((i * 7919) % 10001);
    model->setStringList(list);
    for (auto _ : state) {
        form.tmrPrint_Timer();
        state.PauseTiming();
        model->removeRows(entries, 1); // keep the list at its length
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(tick)->Arg(1000)->Arg(32767)->Unit(benchmark::kMicrosecond);
