// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/quenlar_local/LocalService.h"
#include "tools/quenlar_local/Parameters.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <optional>
#include <string_view>
#include <thread>

namespace {

constexpr int defaultPort = 8642;
constexpr int usageError = 2;

void printUsage(std::ostream& out)
{
    out << "Usage: quenlar-local [--port N]\n"
           "Serves random numbers from this computer on http://127.0.0.1:N\n"
           "(/integers, /json, /bytes; open / for the details).\n"
           "\n"
           "  --port N   port to listen on, default "
        << defaultPort
        << "; 0 lets the system choose\n"
           "  --help     show this text\n"
           "\n"
           "Ctrl+C or SIGTERM stops it.\n";
}

struct Options {
    int port = defaultPort;
    bool help = false;
};

// Empty, after saying why on stderr, when the command line cannot be used.
std::optional<Options> parseOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        std::string_view portText;
        if (arg == "--help" || arg == "-h") {
            options.help = true;
            continue;
        }
        if (arg == "--port" && i + 1 < argc) {
            portText = argv[++i];
        } else if (arg.starts_with("--port=")) {
            portText = arg.substr(std::string_view("--port=").size());
        } else if (arg == "--port") {
            std::cerr << "quenlar-local: --port needs a number\n";
            return std::nullopt;
        } else {
            std::cerr << "quenlar-local: unknown option " << arg << "\n";
            return std::nullopt;
        }
        const auto port = quenlar::local::parseDecimal(portText);
        if (!port || *port < 0 || *port > 65535) {
            std::cerr << "quenlar-local: the port must be a number from 0 to 65535, not \""
                      << portText << "\"\n";
            return std::nullopt;
        }
        options.port = static_cast<int>(*port);
    }
    return options;
}

} // namespace

int main(int argc, char** argv)
{
    const auto options = parseOptions(argc, argv);
    if (!options) {
        printUsage(std::cerr);
        return usageError;
    }
    if (options->help) {
        printUsage(std::cout);
        return 0;
    }

    // Blocked before any thread starts, so every thread inherits the mask and only
    // the waiter below ever takes the stop signals.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A client that hangs up mid-reply must not end the service.
    ::signal(SIGPIPE, SIG_IGN);

    quenlar::local::LocalService service;
    if (!service.bind(options->port)) {
        std::cerr << "quenlar-local: cannot listen on " << quenlar::local::LocalService::host << ':'
                  << options->port << ": " << service.error()
                  << " (is another program using the port? --port chooses another)\n";
        return 1;
    }

    std::atomic<bool> served = false;
    std::thread waiter([&] {
        int received = 0;
        sigwait(&stopSignals, &received);
        // stop() does nothing until listen() has begun; a signal right after the
        // listening line could land before that, so keep asking.
        while (!served) {
            service.stop();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });

    std::cout << "quenlar-local listening on http://" << quenlar::local::LocalService::host << ':'
              << service.port() << std::endl;
    const bool ok = service.listen();
    served = true;
    // Wakes the waiter when listen() ended without a signal; pending otherwise, and
    // blocked, so harmless.
    ::kill(::getpid(), SIGTERM);
    waiter.join();
    if (!ok)
        std::cerr << "quenlar-local: the server stopped unexpectedly\n";
    return ok ? 0 : 1;
}
