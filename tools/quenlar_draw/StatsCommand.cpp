// SPDX-License-Identifier: GPL-3.0-or-later
// --stats: numbers drawn as the numbers mode draws them, their figures printed instead.
#include "tools/quenlar_draw/Command.h"

#include "statistics/DrawnNumberStatistics.h"
#include "statistics/RawValueStatistics.h"
#include "tools/quenlar_draw/DrawSession.h"
#include "tools/quenlar_draw/StatsReport.h"

#include <optional>

namespace quenlar::draw {

namespace {

class StatsCommand final : public Command {
public:
    explicit StatsCommand(DrawSession& session)
        : m_session(session)
    {
    }

    // Every raw value of every batch taken is counted, whether a number uses it or not.
    int execute() override
    {
        m_session.chooseService();
        const ServiceInfo& service = m_session.service();
        const DrawOptions& options = m_session.options();
        // A status from weighDraw ends the command with that status before any batch is requested
        // or any figure is set up.
        if (const std::optional<int> status =
                m_session.weighDraw(options.count * options.accuracy, clsTrueRnd::Reading::Draws,
                                    double(options.count) * double(options.accuracy)))
            return *status;
        clsTrueRnd& rnd = m_session.rnd();
        // Both tallies are sized by the service's Min..Max range; only the drawn tally is told the
        // accuracy.
        m_rawStats.emplace(service.Number.Min, service.Number.Max);
        m_drawnStats.emplace(service.Number.Min, service.Number.Max, options.accuracy);
        // Every batch the source takes passes through count(). The raw figures therefore include
        // values a number never consumed.
        rnd.setBatchObserver([this](const RawBuffer& buffer) { count(buffer); });
        // Also after an error: the figures of what was drawn.
        m_session.setFinisher([this] { write(); });
        m_session.tellDrawsAhead();
        // The first batch is fetched before the loop. With a count of zero no request is made, and
        // the report shows zero values in both streams.
        if (options.count > 0)
            rnd.UpdateBuffer(false);
        // An interruption stops the loop between numbers; the finisher still reports what was
        // drawn so far.
        for (std::int64_t i = 0; i < options.count && !m_session.interrupted(); ++i) {
            m_drawnStats->add(rnd.RandomNumber());
            m_session.numberWritten();
        }
        return m_session.interrupted() ? ExitInterrupted : ExitSuccess;
    }

private:
    void count(const RawBuffer& buffer)
    {
        // A byte service's buffer is counted byte by byte; any other buffer is counted as numbers.
        if (buffer.holdsBytes()) {
            for (qsizetype i = 0; i < buffer.size(); ++i)
                m_rawStats->addByte(buffer.byteAt(i));
        } else {
            for (qsizetype i = 0; i < buffer.size(); ++i)
                m_rawStats->add(buffer.numberAt(i));
        }
    }
    void write()
    {
        const ServiceInfo& service = m_session.service();
        const StatsReport report{service.Name, m_session.options().accuracy,
                                 service.Method == ReadMethod::Bytes, m_rawStats->summary(),
                                 m_drawnStats->summary()};
        m_session.out().write(statsText(report, m_session.options().format));
    }

    DrawSession& m_session;
    std::optional<stats::RawValueStatistics> m_rawStats;
    std::optional<stats::DrawnNumberStatistics> m_drawnStats;
};

} // namespace

std::unique_ptr<Command> statsCommand(DrawSession& session)
{
    return std::make_unique<StatsCommand>(session);
}

} // namespace quenlar::draw
