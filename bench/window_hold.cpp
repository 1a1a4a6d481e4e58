// SPDX-License-Identifier: GPL-3.0-or-later
// How long the window's thread is held at a time while the window prints from a service that
// answers every request with a reply of REPLY bytes of valid numbers, the buffer length 100 and
// the speed 1: the longest stretch between two visits of the event loop, over SECONDS. The
// window is wired as the program wires it and shown (offscreen unless told otherwise).
//   window_hold REPLY SECONDS
#include "bench/WindowSetup.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TestEnvironment.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace quenlar;

namespace {

qint64 threadNanoseconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

} // namespace

namespace {

int run(int argc, char** argv)
{
    const auto folders = quenlar::test::prepareTestProcess();
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: window_hold REPLY-BYTES SECONDS\n");
        return 2;
    }
    const long replyBytes = std::atol(argv[1]);
    const int seconds = std::atoi(argv[2]);

    std::string reply;
    reply.reserve(std::size_t(replyBytes) + 4);
    for (long i = 0; long(reply.size()) < replyBytes; ++i)
        reply += std::to_string((i * 7919) % 256) + '\n';
    std::atomic<int> served{0};
    test::LoopbackHttpServer server;
    server.handle("/integers", [&](const httplib::Request&, httplib::Response& response) {
        ++served;
        response.set_content(reply, "text/plain");
    });

    QTemporaryDir dir;
    if (!bench::writeLineCatalogue(dir.filePath("Services.xml"), QStringLiteral("Large"),
                                   server.url("/integers"), QStringLiteral("num=%amount%")))
        return 1;
    const auto window = bench::shownWindow(dir.path(), "window_hold");
    frmMain& form = *window;
    auto* length = form.findChild<QLineEdit*>("txtBufferLenght");
    length->setText(QStringLiteral("100"));
    form.txtBufferLenght_Change();
    form.findChild<QLineEdit*>("txtSpeed")->setText(QStringLiteral("1"));
    const NumberListModel* model = bench::listedNumbers(form);

    // Every visit of the event loop, the blocked waits' included, passes aboutToBlock or awake.
    // Wall time, and the window thread's own processor time, which a busy machine that takes
    // the processor away between two visits does not inflate. From aboutToBlock to awake the
    // thread sleeps, ready for any event: that is no hold, and a new stretch begins at awake.
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    qint64 longestAt = 0;
    qint64 lastCpu = threadNanoseconds();
    qint64 longestCpu = 0;
    const auto visit = [&] {
        const qint64 now = clock.nsecsElapsed();
        if (now - last > longest) {
            longest = now - last;
            longestAt = now;
        }
        last = now;
        const qint64 cpu = threadNanoseconds();
        longestCpu = std::max(longestCpu, cpu - lastCpu);
        lastCpu = cpu;
    };
    bool sleeping = false;
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [&] {
        visit();
        sleeping = true;
    });
    QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, [&] {
        if (sleeping) {
            last = clock.nsecsElapsed();
            lastCpu = threadNanoseconds();
            sleeping = false;
        } else {
            visit();
        }
    });

    QTimer::singleShot(0, [&] {
        clock.restart();
        last = 0;
        lastCpu = threadNanoseconds();
        form.cmdStart_Click(); // the first request is measured too
    });
    QTimer::singleShot(seconds * 1000, [&] { QApplication::quit(); });
    QApplication::exec();
    std::printf("reply %ld bytes: longest hold %.1f ms of wall time (at %.1f s), %.1f ms of the "
                "thread's processor time; %d requests, %d numbers in %d s\n",
                replyBytes, double(longest) / 1e6, double(longestAt) / 1e9,
                double(longestCpu) / 1e6, served.load(), model->rowCount(), seconds);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    return quenlar::bench::runReportingErrors("window_hold", run, argc, argv);
}
