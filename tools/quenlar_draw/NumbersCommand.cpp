// SPDX-License-Identifier: GPL-3.0-or-later
// Numbers in 0..1, or multiplied and truncated: the window's Start on the command line.
#include "tools/quenlar_draw/Command.h"

#include "tools/quenlar_draw/DrawSession.h"

#include <cmath>

namespace quenlar::draw {

namespace {

class NumbersCommand final : public Command {
public:
    explicit NumbersCommand(DrawSession& session)
        : m_session(session)
    {
    }

    int execute() override
    {
        m_session.chooseService();
        const DrawOptions& options = m_session.options();
        if (const std::optional<int> status =
                m_session.weighDraw(options.count * options.accuracy, clsTrueRnd::Reading::Draws,
                                    double(options.count) * double(options.accuracy)))
            return *status;
        m_session.startDrawing();
        clsTrueRnd& rnd = m_session.rnd();
        ValueWriter& writer = m_session.writer();
        // As the window's Start: a batch at once, then the draws; none for no numbers.
        m_session.tellDrawsAhead();
        if (options.count > 0)
            rnd.UpdateBuffer(false);
        for (std::int64_t i = 0; i < options.count && !m_session.interrupted(); ++i) {
            const double number = rnd.RandomNumber();
            if (options.multiplier)
                writer.writeWhole(std::trunc(*options.multiplier * number));
            else
                writer.writeShortest(number);
            m_session.numberWritten();
        }
        return m_session.interrupted() ? ExitInterrupted : ExitSuccess;
    }

private:
    DrawSession& m_session;
};

} // namespace

std::unique_ptr<Command> numbersCommand(DrawSession& session)
{
    return std::make_unique<NumbersCommand>(session);
}

} // namespace quenlar::draw
