// SPDX-License-Identifier: GPL-3.0-or-later
// --inspect: one request, every stage of reading its reply shown; a mix's sources one by one.
#include "tools/quenlar_draw/Command.h"

#include "random_source/MixValues.h"
#include "tools/quenlar_draw/DrawSession.h"
#include "tools/quenlar_draw/ReplyStages.h"

namespace quenlar::draw {

namespace {

class InspectCommand final : public Command {
public:
    explicit InspectCommand(DrawSession& session)
        : m_session(session)
    {
    }

    int execute() override
    {
        m_session.chooseService();
        clsTrueRnd& rnd = m_session.rnd();
        // The service is chosen first because the target is built from rnd.CurrentService; the
        // batch length is passed as it stands, and inspectService fits it into the service's
        // limits.
        const InspectTarget target{m_session.fileOf(rnd.CurrentService), rnd.CurrentService,
                                   m_session.service(), rnd.BufferLenght};
        // A mix has no reply of its own to read, so each of its sources is inspected instead.
        const bool succeeded =
            m_session.service().Mix ? inspectMix() : inspectService(target, rnd, m_session.out());
        // The report is flushed before the status is returned, so the whole report is written out
        // before the exit.
        m_session.out().flushOrThrow();
        return succeeded ? ExitSuccess : ExitFailure;
    }

private:
    // Every source of the mix as a service is shown, one after the other.
    bool inspectMix()
    {
        clsTrueRnd& rnd = m_session.rnd();
        Output& out = m_session.out();
        const ServiceInfo& mix = m_session.service();
        // One length for the whole mix: the session's batch length, fitted to the mix's Amount, is
        // asked of every source.
        const std::int32_t batch = ClampToRange(rnd.BufferLenght, mix.Amount);
        const auto& sources = mix.Mix->Sources;
        bool succeeded = true;
        for (std::size_t k = 0; k < sources.size(); ++k) {
            const MixSource& source = sources[k];
            out.write(QStringLiteral("Mix \"%1\" (%2), source %3 of %4: %5\n")
                          .arg(mix.Name, mix.Mix->Mode == MixMode::All ? QStringLiteral("all")
                                                                       : QStringLiteral("first"))
                          .arg(k + 1)
                          .arg(sources.size())
                          .arg(mixSourceName(source))
                          .toStdString());
            // A getrandom source has no catalogue entry and no reply to read. It gets one line of
            // description, sends no request and leaves succeeded as it is.
            if (source.System) {
                out.write(QStringLiteral("  %1 values from getrandom, each equally likely from "
                                         "%2 to %3\n\n")
                              .arg(batch)
                              .arg(mix.Number.Min)
                              .arg(mix.Number.Max)
                              .toStdString());
                continue;
            }
            const InspectTarget target{m_session.fileOf(source.Index), source.Index,
                                       *rnd.ServiceRecord(source.Index), batch};
            // inspectService comes first in the && so that it runs for every source. Written the
            // other way round, the first failing source would skip the inspection of all later
            // ones.
            succeeded = inspectService(target, rnd, out) && succeeded;
            // A blank line separates one source's report from the next.
            out.write("\n");
        }
        return succeeded;
    }

    DrawSession& m_session;
};

} // namespace

std::unique_ptr<Command> inspectCommand(DrawSession& session)
{
    return std::make_unique<InspectCommand>(session);
}

} // namespace quenlar::draw
