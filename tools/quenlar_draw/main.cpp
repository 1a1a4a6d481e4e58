// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/modules/Modules.h"
#include "platform/Program.h"
#include "platform/qt/QtEventPump.h"
#include "random_source/PaceFile.h"
#include "tools/quenlar_draw/DrawTool.h"
#include "tools/quenlar_draw/Output.h"

#include <QCoreApplication>

#include <sys/stat.h>
#include <unistd.h>

#include <malloc.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<bool> interrupted{false};
std::atomic<int> firstStopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

// The first of Ctrl+C, SIGTERM and SIGHUP stops the tool between two numbers; a second one
// ends it at once.
extern "C" void onStopSignal(int number)
{
    int none = 0;
    firstStopSignal.compare_exchange_strong(none, number);
    interrupted = true;
    for (const int stop : kStopSignals)
        std::signal(stop, SIG_DFL);
}

// The status line goes to a terminal, and never onto the lines of numbers the same terminal
// shows.
bool progressWanted()
{
    if (::isatty(STDERR_FILENO) != 1)
        return false;
    if (::isatty(STDOUT_FILENO) != 1)
        return true;
    struct stat out {};
    struct stat err {};
    return ::fstat(STDOUT_FILENO, &out) == 0 && ::fstat(STDERR_FILENO, &err) == 0 &&
           out.st_rdev != err.st_rdev;
}

// Ends the process once the run is over and what it wrote is out. Giving back the connections,
// the libraries' state and the memory one by one takes about a millisecond, as long as a short
// run's last batches; ending the process gives all of it back at once, and a transfer still
// left to a worker is not waited for. The builds with sanitizers tear down, which is where they
// find leaks and races.
void endWithoutTeardown([[maybe_unused]] int status)
{
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    std::fflush(nullptr);
    std::_Exit(status);
#endif
}

// The state file, opened when the run first needs the pace of a service: --help, --list and
// --check neither make the state folder nor warn about it. A file that may not be used is told
// once, and the pace is kept in memory for the run.
class PaceOnFirstUse final : public quenlar::PaceStore {
public:
    explicit PaceOnFirstUse(QString path)
        : m_path(std::move(path))
    {
    }

    quenlar::PaceRecord read(const QString& address) const override
    {
        return store().read(address);
    }
    void update(const QString& address,
                const std::function<bool(quenlar::PaceRecord& record)>& change) override
    {
        store().update(address, change);
    }

private:
    quenlar::PaceStore& store() const
    {
        std::call_once(m_opened, [this] {
            quenlar::PaceFile::Opening opening = quenlar::PaceFile::open(m_path);
            if (!opening.warning.isEmpty())
                std::fprintf(stderr, "quenlar-draw: warning: %s\n",
                             opening.warning.toUtf8().constData());
            m_store = std::move(opening.store);
        });
        return *m_store;
    }

    QString m_path;
    mutable std::once_flag m_opened;
    mutable std::shared_ptr<quenlar::PaceStore> m_store;
};

} // namespace

int main(int argc, char** argv)
{
    // Every batch allocates and frees the same few large blocks (the reply, its text, the
    // values); kept in the heap instead of going back to the system each time, they are not
    // faulted in again for every batch.
    ::mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    ::mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
    quenlar::draw::reserveStandardDescriptors();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quenlar-draw"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUENLAR_VERSION));
    for (const int stop : kStopSignals)
        std::signal(stop, onStopSignal);
    // A reader that has gone shows as a failed write, which ends the tool quietly.
    std::signal(SIGPIPE, SIG_IGN);
    // The tool buffers its output itself and checks every write.
    std::setvbuf(stdout, nullptr, _IONBF, 0);

    try {
        quenlar::draw::DrawEnvironment environment;
        environment.programFolder = quenlar::programFolder();
        const QStringList modules = quenlar::moduleFolders(environment.programFolder);
        environment.makeRequest = [modules](std::function<bool()> whileWaiting) {
            quenlar::CurlOptions options;
            options.whileWaiting = std::move(whileWaiting);
            return quenlar::moduleRequests(modules, std::move(options));
        };
        environment.eventPump = std::make_shared<quenlar::QtEventPump>();
        environment.progress = progressWanted();
        environment.interrupted = &interrupted;
        // Holds and intervals outlive the run, shared with the window and other runs.
        environment.paceStore = std::make_shared<PaceOnFirstUse>(quenlar::PaceFile::defaultPath());
        // Keys the environment lacks come from the desktop's keyring.
        environment.secretStore = quenlar::moduleKeyring(modules);
        const int status = quenlar::draw::runDraw(QCoreApplication::arguments(), environment);
        // runDraw ends every stop as Ctrl+C's; the others are reported as shells report them.
        const int stop = firstStopSignal;
        const int ended = status == quenlar::draw::ExitInterrupted && stop != 0 && stop != SIGINT
                              ? 128 + stop
                              : status;
        endWithoutTeardown(ended);
        return ended;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quenlar-draw: %s\n", e.what());
        return quenlar::draw::ExitFailure;
    }
}
