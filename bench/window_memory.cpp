// SPDX-License-Identifier: GPL-3.0-or-later
// Lists 10,000,000 numbers in the window and shows it, for a peak-memory reading with
// /usr/bin/time -v. The list is filled at once and the last thousand are printed by ticks.
#include "platform/qt/QtEventPump.h"
#include "test_window/BusyCursorPump.h"
#include "test_window/ErrorReporter.h"
#include "test_window/frmMain.h"
#include "test_window/NumberListModel.h"
#include "tests/support/FakeHttpRequest.h"
#include "tests/support/TestEnvironment.h"

#include <QApplication>
#include <QFile>
#include <QListView>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

using namespace quenlar;

namespace {
// Each report is printed and the run goes on, so the memory reading is still taken after an error.
class PrintingReporter final : public ErrorReporter {
public:
    void report(const QString& message) override
    {
        std::fprintf(stderr, "%s\n", qPrintable(message));
    }
};
} // namespace

int main(int argc, char** argv)
{
    // The returned folders are kept for the whole of main.
    const auto folders = quenlar::test::prepareTestProcess();
    QApplication app(argc, argv);
    QTemporaryDir dir;
    QFile file(dir.filePath("Services.xml"));
    file.open(QIODevice::WriteOnly);
    // Same service shape as the other window benchmarks; the factory below supplies every reply,
    // not the URL.
    file.write(R"(<c><collection><service name="memory"><description/>
<request type="get" async="false">http://127.0.0.1:1/</request><data/>
<limits><amount min="1" max="10000"/><number min="0" max="255"/></limits>
<reader><begin>0</begin><end>0</end><replace/><delimiter>%0A</delimiter><method>1</method><trim/></reader>
</service></collection></c>)");
    file.close();
    QString reply;
    for (int i = 0; i < 10000; ++i)
        reply += QString::number((i * 7919) % 256) + u'\n';
    frmMain form({dir.path(), std::make_shared<PrintingReporter>(),
                  [&] {
                      auto r = std::make_shared<test::FakeHttpRequest>();
                      r->text = reply;
                      return r;
                  },
                  std::make_shared<BusyCursorPump>(std::make_shared<QtEventPump>())});
    form.Form_Load();
    form.show();
    // One fill from the fake reply before the list is built.
    form.cmdUpdate_Click();
    constexpr int listed = 10'000'000;
    constexpr int ticks = 1000;
    {
        std::vector<double> numbers;
        // 10,000,000 - 1000 = 9,999,000 values go in at once; the rest are left to the 1000 ticks.
        numbers.reserve(listed - ticks);
        for (int i = 0; i < listed - ticks; ++i)
            numbers.push_back(double((i * 7919LL) % 20001 - 10000));
        static_cast<NumberListModel*>(form.findChild<QListView*>("lstNumbers")->model())
            ->append(numbers);
    }
    // Laying out the long list before the ticks starts.
    QApplication::processEvents();
    for (int i = 0; i < ticks; ++i)
        form.tmrPrint_Timer();
    // The last ticks' updates are processed before exit, so the peak includes them.
    QApplication::processEvents();
    // The count printed is the constant, not the model's row count.
    std::printf("listed %d numbers\n", listed);
    return 0;
}
