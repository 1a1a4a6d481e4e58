// SPDX-License-Identifier: GPL-3.0-or-later
// The window printing as the user runs it: shown, wired as the program wires it, drawing from a
// service at URL, for tools/bench_window.sh under Xvfb. Prints the numbers listed per second and
// the processor time per second of wall time (all threads) over the measured seconds.
//   window_pace URL SPEED SECONDS [--distribution]
//                                            the window, Start clicked (with the Distribution
//                                            window open)
//   window_pace --timer SPEED SECONDS         the baseline: a bare timer at that interval in a
//                                             shown window, ticking and nothing else
#include "bench/WindowSetup.h"
#include "test_window/IntervalTimer.h"
#include "tests/support/TestEnvironment.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

using namespace quenlar;

namespace {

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

namespace {

int run(int argc, char** argv)
{
    const auto folders = quenlar::test::prepareTestProcess();
    QApplication app(argc, argv);
    const bool distribution = argc == 5 && QByteArray(argv[4]) == "--distribution";
    if (argc != 4 && !distribution) {
        std::fprintf(stderr, "usage: window_pace URL|--timer SPEED SECONDS [--distribution]\n");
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
    if (!bench::writeLineCatalogue(
            dir.filePath("Services.xml"), QStringLiteral("Local integers"),
            url + QStringLiteral("/integers"),
            QStringLiteral("num=%amount%&amp;min=%lowerlimit%&amp;max=%upperlimit%")))
        return 1;
    const auto window = bench::shownWindow(dir.path(), "window_pace");
    frmMain& form = *window;
    if (distribution)
        form.mnuDistribution_Click();
    form.findChild<QLineEdit*>("txtSpeed")->setText(QString::number(speed));
    form.cmdStart_Click();
    const NumberListModel* model = bench::listedNumbers(form);
    measure(seconds, [&] { return long(model->rowCount()); });
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    return quenlar::bench::runReportingErrors("window_pace", run, argc, argv);
}
