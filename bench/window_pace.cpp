// SPDX-License-Identifier: GPL-3.0-or-later
// The window printing as the user runs it: shown, wired as the program wires it, drawing from a
// service at URL, for tools/bench_window.sh under Xvfb. Prints the numbers listed per second and
// the processor time per second of wall time (all threads) over the measured seconds.
//   window_pace URL SPEED SECONDS            the window, Start clicked
//   window_pace --timer SPEED SECONDS         the baseline: a bare timer at that interval in a
//                                             shown window, ticking and nothing else
#include "platform/curl/CurlHttpRequest.h"
#include "platform/qt/QtEventPump.h"
#include "platform/ResponsiveHttpRequest.h"
#include "test_window/BusyCursorPump.h"
#include "test_window/ErrorReporter.h"
#include "test_window/frmMain.h"
#include "test_window/IntervalTimer.h"
#include "test_window/NumberListModel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

using namespace quenlar;

namespace {

class PrintingReporter final : public ErrorReporter {
public:
    void report(const QString& message) override
    {
        std::fprintf(stderr, "window_pace: %s\n", qPrintable(message));
        std::exit(1);
    }
};

double processorSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Lets the loop run a second to settle, then counts for the given seconds.
void measure(int seconds, const std::function<long()>& count)
{
    QTimer::singleShot(1000, [seconds, count] {
        const long first = count();
        const double cpu = processorSeconds();
        auto* wall = new QElapsedTimer;
        wall->start();
        QTimer::singleShot(seconds * 1000, [=] {
            const double elapsed = double(wall->nsecsElapsed()) / 1e9;
            const double rate = double(count() - first) / elapsed;
            const double busy = (processorSeconds() - cpu) / elapsed * 100;
            std::printf("%.1f per second, %.1f%% of one core\n", rate, busy);
            delete wall;
            QApplication::quit();
        });
    });
    QApplication::exec();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: window_pace URL|--timer SPEED SECONDS\n");
        return 2;
    }
    const QString url = QString::fromLocal8Bit(argv[1]);
    const int speed = std::atoi(argv[2]);
    const int seconds = std::atoi(argv[3]);

    if (url == QStringLiteral("--timer")) {
        QWidget window;
        window.resize(503, 478);
        window.show();
        long ticks = 0;
        IntervalTimer timer;
        QObject::connect(&timer, &IntervalTimer::timeout, [&] { ++ticks; });
        timer.setInterval(speed);
        measure(seconds, [&] { return ticks; });
        return 0;
    }

    QTemporaryDir dir;
    QFile file(dir.filePath("Services.xml"));
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    file.write(QStringLiteral(R"(<c><collection><service name="Local integers"><description/>
<request type="get" async="false">{url}/integers</request>
<data>num=%amount%&amp;min=%lowerlimit%&amp;max=%upperlimit%</data>
<limits><amount min="1" max="10000"/><number min="0" max="255"/></limits>
<reader><begin>0</begin><end>0</end><replace/><delimiter>%0A</delimiter><method>1</method><trim/></reader>
</service></collection></c>)")
                   .replace(QStringLiteral("{url}"), url) // the catalogue holds %0A
                   .toUtf8());
    file.close();

    auto pump = std::make_shared<BusyCursorPump>(std::make_shared<QtEventPump>());
    frmMain form({dir.path(), std::make_shared<PrintingReporter>(),
                  responsiveRequestFactory(curlRequestFactory(), pump), pump});
    form.Form_Load();
    form.show();
    form.findChild<QLineEdit*>("txtSpeed")->setText(QString::number(speed));
    form.cmdStart_Click();
    auto* model = static_cast<NumberListModel*>(form.findChild<QListView*>("lstNumbers")->model());
    measure(seconds, [&] { return long(model->rowCount()); });
    return 0;
}
