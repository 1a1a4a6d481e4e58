// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/quenlar_draw/DrawTool.h"

#include "random_source/Error.h"
#include "tools/quenlar_draw/Command.h"
#include "tools/quenlar_draw/DrawOptions.h"
#include "tools/quenlar_draw/DrawSession.h"
#include "tools/quenlar_draw/Output.h"

#include <cstdio>
#include <functional>
#include <optional>
#include <string>

namespace quenlar::draw {

namespace {

// The hint printed under every usage error's message.
const char* const kUsageLine = "Usage: quenlar-draw [options]  (quenlar-draw --help for more)";

} // namespace

// Picks the command for the parsed mode. Range, Shuffle, Pick and Strings all share the fair-draw
// command, which tells them apart through the options.
std::unique_ptr<Command> makeCommand(DrawSession& session)
{
    switch (session.options().mode) {
    case DrawMode::Numbers:
        return numbersCommand(session);
    case DrawMode::Raw:
        return rawCommand(session);
    case DrawMode::Range:
    case DrawMode::Shuffle:
    case DrawMode::Pick:
    case DrawMode::Strings:
        return fairCommand(session);
    case DrawMode::Verify:
        return verifyCommand(session);
    case DrawMode::Stats:
        return statsCommand(session);
    case DrawMode::Inspect:
        return inspectCommand(session);
    case DrawMode::Check:
        return checkCommand(session);
    case DrawMode::List:
        return listCommand(session);
    case DrawMode::StoreKey:
        return storeKeyCommand(session);
    case DrawMode::ForgetKey:
        return forgetKeyCommand(session);
    }
    // Reached only when the mode matches none of the cases above; such a run draws numbers.
    return numbersCommand(session);
}

// Parsing happens before any session exists, so --help and --version never load a catalogue or
// choose a service. Every throw is caught here and turned into a status and one line on err.
int runDraw(const QStringList& arguments, const DrawEnvironment& environment)
{
    Output out(environment.out);
    const auto usage = [&](const QString& message) {
        std::fprintf(environment.err, "quenlar-draw: %s\n%s\n",
                     oneLine(message).toUtf8().constData(), kUsageLine);
        return ExitUsage;
    };
    const auto failed = [&](const QString& message, int status = ExitFailure) {
        std::fprintf(environment.err, "quenlar-draw: %s\n", oneLine(message).toUtf8().constData());
        return status;
    };
    // A reader that has gone ends the run with 141 and no message; any other output failure is
    // told and gives 1.
    const auto outputFailed = [&](const OutputFailed& e) {
        return e.readerGone ? ExitBrokenPipe : failed(e.message);
    };
    try {
        const DrawOptions options = parseDrawOptions(arguments);
        if (options.help || options.version) {
            out.write(options.help ? drawHelpText().toStdString()
                                   : std::string("quenlar-draw ") + QUENLAR_VERSION + '\n');
            out.flushOrThrow();
            return ExitSuccess;
        }
        // The session is built only after help and version are handled, so those two never read a
        // catalogue.
        DrawSession session(options, environment, out);
        // What was drawn goes out also after an error, before the error is told; an output
        // that fails then is told too.
        const auto finish = [&](const std::function<int()>& tell) {
            // finishOutput runs before tell, so the values and the progress line are closed before
            // the error line is written.
            std::optional<OutputFailed> failure;
            try {
                session.finishOutput();
            } catch (const OutputFailed& e) {
                failure = e;
            }
            const int status = tell();
            if (!failure)
                return status;
            const int outputStatus = outputFailed(*failure);
            // The command's own status wins over an output failure. For example, a command that
            // returned 0 and met a gone reader ends with 141, but a command that failed with 1
            // keeps 1, although the output failure is still told.
            return status == ExitSuccess ? outputStatus : status;
        };
        // Lives until the output is finished: what it wrote may still have to close.
        std::unique_ptr<Command> command;
        try {
            command = makeCommand(session);
            const int status = command->execute();
            return finish([status] { return status; });
        } catch (const UsageError& e) {
            return finish([&] { return usage(e.message); });
        } catch (const TryLater& e) {
            return finish([&] { return failed(session.errorLine(e.error), ExitTryLater); });
        } catch (const Error& e) {
            return finish([&] { return failed(session.errorLine(e)); });
        } catch (const WaitAbandoned&) {
            return finish([] { return ExitInterrupted; });
        } catch (const OutputFailed& e) {
            session.clearProgress();
            return outputFailed(e);
        }
    } catch (const UsageError& e) {
        return usage(e.message);
    } catch (const OutputFailed& e) {
        return outputFailed(e);
    } catch (const std::exception& e) {
        // Nothing may end the tool unexplained.
        return failed(QString::fromLocal8Bit(e.what()));
    }
}

} // namespace quenlar::draw
