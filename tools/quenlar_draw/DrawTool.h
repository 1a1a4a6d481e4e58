// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/EventPump.h"
#include "platform/HttpRequest.h"
#include "platform/SecretStore.h"
#include "random_source/PaceStore.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>

namespace quenlar::draw {

// Exit statuses of the tool.
enum ExitStatus : int {
    ExitSuccess = 0,
    ExitFailure = 1,       // an error of the service, the catalogue or the reply
    ExitUsage = 2,         // a command line that cannot be used
    ExitTryLater = 75,     // the service's pace holds it longer than --max-wait (EX_TEMPFAIL)
    ExitInterrupted = 130, // stopped by Ctrl+C, as shells report SIGINT (main reports
                           // SIGTERM and SIGHUP as 128 + their number)
    ExitBrokenPipe = 141,  // the reader of the output has gone, as shells report SIGPIPE
};

// Makes the transport's request objects. A synchronous request holds the thread; while it
// waits, the transport calls whileWaiting now and then, and abandons the request once it
// returns false.
using RequestMaker = std::function<HttpRequestFactory(std::function<bool()> whileWaiting)>;

// What the tool needs from outside: the transport, the event pump, where the program lives,
// its streams, the flag that Ctrl+C (or SIGTERM, SIGHUP) raises, where the pace of the
// services outlives the run (none: it lasts as long as the run) and where keys are kept that
// the environment lacks (none: keys come only from the environment, and --store-key and
// --forget-key fail).
struct DrawEnvironment {
    RequestMaker makeRequest;
    std::shared_ptr<EventPump> eventPump;
    QString programFolder;
    std::FILE* out = stdout;
    std::FILE* err = stderr;
    bool progress = false; // standard error is a terminal
    const std::atomic<bool>* interrupted = nullptr;
    std::shared_ptr<PaceStore> paceStore = {};
    std::shared_ptr<SecretStore> secretStore = {};
    std::FILE* in = stdin; // --store-key reads the key from it
};

// Runs quenlar-draw with the arguments (the first is the program) and returns its exit
// status. Nothing is thrown: errors are written to err as one line.
int runDraw(const QStringList& arguments, const DrawEnvironment& environment);

} // namespace quenlar::draw
