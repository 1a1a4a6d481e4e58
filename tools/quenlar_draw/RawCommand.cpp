// SPDX-License-Identifier: GPL-3.0-or-later
// --raw and --range: every value of batch after batch, as the service delivered them, copied or
// mapped onto a range.
#include "tools/quenlar_draw/Command.h"

#include "random_source/Conversions.h"
#include "random_source/Excerpt.h"
#include "tools/quenlar_draw/DrawSession.h"
#include "tools/quenlar_draw/RangeMapper.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace quenlar::draw {

namespace {

class RawCommand final : public Command {
public:
    RawCommand(DrawSession& session, bool mapped)
        : m_session(session)
        , m_mapped(mapped)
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
        if (m_mapped) {
            try {
                m_range.emplace(service.Number, options.rangeLow, options.rangeHigh);
            } catch (const Error& e) {
                throw UsageError{
                    QStringLiteral("service \"%1\": %2").arg(service.Name, e.message())};
            }
        }
        // Each value gives at most one result; a range passes over some.
        const std::int64_t values =
            m_range ? options.count + m_range->toPassOver(options.count) : options.count;
        if (const std::optional<int> status = m_session.weighDraw(
                values, clsTrueRnd::Reading::WholeBatches, double(options.count)))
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
        if (!m_range)
            rnd.setValueReading(ValueReading::TextsOnly);
        std::int64_t written = 0;
        while (written < options.count && !m_session.interrupted()) {
            // Each value gives at most one: the next batch is sure to be asked for only when
            // this one cannot give every value still wanted.
            const std::int64_t wanted = options.count - written;
            rnd.setStillToRead(wanted, clsTrueRnd::Reading::WholeBatches,
                               m_range ? m_range->toPassOver(wanted) : 0);
            rnd.UpdateBuffer(false);
            const RawBuffer& buffer = rnd.buffer();
            if (buffer.size() == 0)
                throw Error(ErrorKind::InvalidArgument,
                            QStringLiteral("service \"%1\" delivered a batch without values")
                                .arg(m_session.service().Name));
            const std::int64_t take =
                std::min<std::int64_t>(buffer.size(), options.count - written);
            if (!m_range) {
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
                continue;
            }
            for (qsizetype i = 0; i < buffer.size() && written < options.count; ++i) {
                const std::optional<std::int64_t> result =
                    m_range->map(maskedWholeValue(buffer, i));
                if (!result)
                    continue;
                writer.writeInteger(*result);
                ++written;
                m_session.numberWritten();
            }
            progress.update();
        }
    }

    // A value may be an echo of what the request carried: its message masks the keys.
    std::int64_t maskedWholeValue(const RawBuffer& buffer, qsizetype i) const
    {
        try {
            return wholeValue(buffer, i);
        } catch (const Error& e) {
            throw Error(e.kind(), m_session.rnd().maskKeys(e.message()));
        }
    }

    std::int64_t wholeValue(const RawBuffer& buffer, qsizetype i) const
    {
        if (buffer.holdsBytes())
            return buffer.byteAt(i);
        const QStringView text = buffer.textAt(i);
        // Read when the batch was taken; NaN where it is no number, which a second reading
        // raises.
        double value = buffer.numberAt(i);
        if (std::isnan(value)) {
            try {
                value = m_readNumber(text);
            } catch (const Error& e) {
                throw Error(e.kind(), QStringLiteral("value %1 of the batch: %2")
                                          .arg(i + 1)
                                          .arg(noNumberReason(text, buffer.textReply(), e)));
            }
        }
        if (value != std::floor(value) || std::fabs(value) > 9.2e18)
            throw Error(ErrorKind::InvalidArgument,
                        QStringLiteral("value %1 of the batch, \"%2\", is no whole number")
                            .arg(i + 1)
                            .arg(escapedExcerpt(text, 40)));
        return static_cast<std::int64_t>(value);
    }

    DrawSession& m_session;
    bool m_mapped;
    std::optional<RangeMapper> m_range;
    StrictNumberReader m_readNumber;
};

} // namespace

std::unique_ptr<Command> rawCommand(DrawSession& session)
{
    return std::make_unique<RawCommand>(session, false);
}

std::unique_ptr<Command> rangeCommand(DrawSession& session)
{
    return std::make_unique<RawCommand>(session, true);
}

} // namespace quenlar::draw
