// SPDX-License-Identifier: GPL-3.0-or-later
// --raw: every value of batch after batch, as the service delivered them.
#include "tools/quenlar_draw/Command.h"

#include "tools/quenlar_draw/DrawSession.h"

#include <algorithm>
#include <optional>

namespace quenlar::draw {

namespace {

class RawCommand final : public Command {
public:
    explicit RawCommand(DrawSession& session)
        : m_session(session)
    {
    }

    int execute() override
    {
        m_session.chooseService();
        const ServiceInfo& service = m_session.service();
        const DrawOptions& options = m_session.options();
        if (options.binary && service.Method != ReadMethod::Bytes)
            throw UsageError{QStringLiteral("--binary needs a byte service (method 2); service "
                                            "\"%1\" delivers text")
                                 .arg(service.Name)};
        if (const std::optional<int> status = m_session.weighDraw(
                options.count, clsTrueRnd::Reading::WholeBatches, double(options.count)))
            return *status;
        m_session.startDrawing();
        draw();
        return m_session.interrupted() ? ExitInterrupted : ExitSuccess;
    }

private:
    // Batch after batch, every value of each, in the order the service delivered them.
    void draw()
    {
        const DrawOptions& options = m_session.options();
        clsTrueRnd& rnd = m_session.rnd();
        ValueWriter& writer = m_session.writer();
        Progress& progress = m_session.progress();
        // Values copied as they stand need no reading as numbers.
        rnd.setValueReading(ValueReading::TextsOnly);
        std::int64_t written = 0;
        while (written < options.count && !m_session.interrupted()) {
            // The next batch is sure to be asked for only when this one cannot give every value
            // still wanted.
            rnd.setStillToRead(options.count - written, clsTrueRnd::Reading::WholeBatches);
            rnd.UpdateBuffer(false);
            const RawBuffer& buffer = rnd.buffer();
            if (buffer.size() == 0)
                throw Error(ErrorKind::InvalidArgument,
                            QStringLiteral("service \"%1\" delivered a batch without values")
                                .arg(m_session.service().Name));
            const std::int64_t take =
                std::min<std::int64_t>(buffer.size(), options.count - written);
            if (options.binary)
                writer.writeBytes(buffer.bytes().constData(), std::size_t(take));
            else if (buffer.holdsTexts())
                writer.writeTexts(buffer, qsizetype(take));
            else
                for (qsizetype i = 0; i < take; ++i)
                    writer.writeInteger(buffer.byteAt(i));
            written += take;
            progress.numbersDrawn(take);
            progress.update();
        }
    }

    DrawSession& m_session;
};

} // namespace

std::unique_ptr<Command> rawCommand(DrawSession& session)
{
    return std::make_unique<RawCommand>(session);
}

} // namespace quenlar::draw
