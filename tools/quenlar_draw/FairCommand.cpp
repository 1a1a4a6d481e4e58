// SPDX-License-Identifier: GPL-3.0-or-later
// --shuffle, --pick, --range and --string: fair draws from the service's values (FairDraw), each
// result printed as it is drawn, and with --receipt the record that --verify checks.
#include "tools/quenlar_draw/Command.h"

#include "random_source/DrawReceipt.h"
#include "random_source/EntryList.h"
#include "random_source/FairDraw.h"
#include "random_source/FairDrawFeed.h"
#include "tools/quenlar_draw/DrawSession.h"
#include "tools/quenlar_draw/InputFile.h"

#include <QDateTime>
#include <QSaveFile>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace quenlar::draw {

namespace {

// Runs in a fixed order. It reads the list, opens the receipt, chooses the service and weighs the
// draw, all before the first request. It then draws through the feed, printing each result, and
// writes the receipt only when the draw ran to its end.
class FairCommand final : public Command {
public:
    explicit FairCommand(DrawSession& session)
        : m_session(session)
    {
    }

    int execute() override
    {
        const DrawOptions& options = m_session.options();
        // What is drawn, and where its record goes, before anything is sent.
        m_shape = shapeOf(options);
        // A list is read only when entries are drawn from it, that is, for shuffle and pick.
        // Ranges, strings and numbers need none.
        if (!m_shape.ranged && m_shape.mode != DrawShape::Mode::Strings &&
            m_shape.mode != DrawShape::Mode::Numbers)
            readList();
        // The receipt is opened before the service is chosen, so an unwritable path fails before
        // anything is sent.
        std::unique_ptr<QSaveFile> receipt = openReceipt();
        m_session.chooseService();
        FairDrawFeed feed(m_session.rnd(), m_keep);
        m_low = feed.low();
        m_high = feed.high();
        FairDraw draw = m_shape.makeDraw(feed.base());
        // Nothing is drawn from fewer values than the draw carries bits.
        if (const std::optional<int> status = m_session.weighDraw(
                std::int64_t(draw.valuesAhead().most), clsTrueRnd::Reading::WholeBatches,
                FairDrawFeed::fewestValues(draw)))
            return *status;
        // Each request that is sent is recorded for the receipt, but only when one is asked for.
        if (receipt)
            m_session.rnd().setSentObserver([this](const RequestPlan& plan) {
                m_requests.push_back({plan.method, plan.address(), plan.body()});
            });
        m_session.progress().setTotal(std::int64_t(m_shape.results()));
        m_session.startDrawing();
        // Whatever is still pending is printed before the error goes on to runDraw, whose finish
        // then closes the output.
        try {
            feed.run(draw, {
                               .result = [this](std::uint64_t index) { print(index); },
                               .beforeRequest = [this] { printPending(); },
                               .batchTaken = [this] { m_session.progress().update(); },
                               .stopped = [this] { return m_session.interrupted(); },
                           });
        } catch (...) {
            // What was drawn goes out also after an error.
            printPending();
            throw;
        }
        printPending();
        // An interrupted draw returns 130 before the receipt is written. Its QSaveFile is never
        // committed, so no partial receipt is left.
        if (m_session.interrupted())
            return ExitInterrupted;
        if (receipt)
            writeReceipt(*receipt, draw, feed.values());
        return ExitSuccess;
    }

private:
    // The default case covers --range and plain numbers. Both draw count integers, so ranged is
    // forced true there.
    static DrawShape shapeOf(const DrawOptions& options)
    {
        DrawShape shape;
        shape.low = options.rangeLow;
        shape.high = options.rangeHigh;
        shape.ranged = options.ranged;
        switch (options.mode) {
        case DrawMode::Shuffle:
            shape.mode = DrawShape::Mode::Shuffle;
            break;
        case DrawMode::Pick:
            shape.mode = DrawShape::Mode::Pick;
            shape.pick = options.pick;
            break;
        case DrawMode::Strings:
            shape.mode = DrawShape::Mode::Strings;
            shape.count = std::uint64_t(options.count);
            shape.length = std::uint64_t(options.stringLength);
            shape.alphabet = DrawShape::charactersOf(options.alphabet);
            break;
        default:
            shape.mode = DrawShape::Mode::Numbers;
            shape.ranged = true;
            shape.count = std::uint64_t(options.count);
            break;
        }
        return shape;
    }

    // Reads the list and checks that the draw can be made from it, before any service is chosen.
    void readList()
    {
        const DrawOptions& options = m_session.options();
        const QString name = inputName(options.listPath);
        m_list = EntryList(
            readWhole(options.listPath, m_session.environment().in, QStringLiteral("the list")));
        m_shape.listEntries = m_list.size();
        // Reading "-" from an empty standard input ends here too.
        if (m_list.size() == 0)
            throw Error(ErrorKind::InvalidArgument,
                        QStringLiteral("the list %1 holds no entries to draw").arg(name));
        // Picking exactly as many entries as the list holds is allowed.
        if (m_shape.mode == DrawShape::Mode::Pick && m_shape.pick > m_list.size())
            throw Error(ErrorKind::InvalidArgument,
                        QStringLiteral("--pick %1 asks for more entries than the %2 of %3")
                            .arg(m_shape.pick)
                            .arg(m_list.size())
                            .arg(name));
        if (m_list.size() > FairDraw::kMostInOrder && m_shape.mode == DrawShape::Mode::Shuffle)
            throw Error(ErrorKind::InvalidArgument,
                        QStringLiteral("the list %1 holds %2 entries, more than the %3 a shuffle "
                                       "holds")
                            .arg(name)
                            .arg(m_list.size())
                            .arg(FairDraw::kMostInOrder));
        // Lines copy the bytes as they are; CSV, JSON and a receipt hold text.
        if (options.format != OutputFormat::Lines || !options.receiptPath.isEmpty())
            if (const std::uint64_t line = m_list.firstNonUtf8Line())
                throw Error(ErrorKind::InvalidArgument,
                            QStringLiteral("line %1 of the list %2 is no UTF-8 text, which "
                                           "--format csv and json and --receipt need")
                                .arg(line)
                                .arg(name));
    }

    // Returns null when no --receipt was given. QSaveFile keeps the target file untouched until
    // commit succeeds.
    std::unique_ptr<QSaveFile> openReceipt() const
    {
        const QString& path = m_session.options().receiptPath;
        if (path.isEmpty())
            return nullptr;
        auto file = std::make_unique<QSaveFile>(path);
        if (!file->open(QIODevice::WriteOnly))
            throw Error(
                ErrorKind::InvalidArgument,
                QStringLiteral("cannot write the receipt %1: %2").arg(path, file->errorString()));
        return file;
    }

    // Each index becomes output in one of three ways. For strings, it is one character: with a
    // length of 8, the first seven calls only collect and return, and the eighth writes the
    // string. For ranges, it is one number. Otherwise it is one list entry, which waits to be
    // printed in a batch.
    void print(std::uint64_t index)
    {
        ValueWriter& writer = m_session.writer();
        if (m_shape.mode == DrawShape::Mode::Strings) {
            m_characters.append(m_shape.alphabet[qsizetype(index)]);
            if (std::uint64_t(m_characters.size()) < m_shape.length)
                return;
            const QString text = QString::fromUcs4(m_characters.constData(), m_characters.size());
            m_characters.clear();
            writer.writeEntry(text.toUtf8().toStdString());
            if (m_keep)
                m_results.push_back(text);
        } else if (m_shape.ranged) {
            const std::int64_t number = m_shape.number(index);
            writer.writeInteger(number);
            if (m_keep)
                m_results.push_back(QString::number(number));
        } else {
            // Entries lie at random in the list: they are fetched side by side, a few hundred at
            // a time, rather than one after the other.
            m_list.prefetchStart(index);
            m_pending.push_back(index);
            // Entries go out in batches of 256, so the progress counter for entries advances only
            // in printPending.
            if (m_pending.size() == kPendingEntries)
                printPending();
            return;
        }
        m_session.numberWritten();
    }

    // Makes two passes over the batch: first it starts fetching every pending entry's text, then
    // it writes them in drawn order. The batch is emptied afterwards, so a second call prints
    // nothing twice.
    void printPending()
    {
        for (const std::uint64_t index : m_pending)
            m_list.prefetchText(index);
        ValueWriter& writer = m_session.writer();
        for (const std::uint64_t index : m_pending) {
            const std::string_view entry = m_list.entry(index);
            writer.writeEntry(entry);
            if (m_keep)
                m_results.push_back(QString::fromUtf8(entry.data(), qsizetype(entry.size())));
            m_session.numberWritten();
        }
        m_pending.clear();
    }

    // The feed's values are moved into the receipt, so they cannot be read from the feed after
    // this.
    void writeReceipt(QSaveFile& file, const FairDraw& draw, std::vector<std::int64_t>& values)
    {
        // What was printed is out before its record says so.
        m_session.out().flushOrThrow();
        DrawReceipt receipt;
        receipt.shape = m_shape;
        if (!m_shape.ranged && m_shape.mode != DrawShape::Mode::Strings)
            receipt.inputSha256 = m_list.sha256();
        receipt.serviceName = m_session.service().Name;
        receipt.valueMin = m_low;
        receipt.valueMax = m_high;
        receipt.requests = std::move(m_requests);
        receipt.values = std::move(values);
        receipt.bits = draw.bitsUsed();
        receipt.entropy = draw.entropy();
        receipt.results = std::move(m_results);
        const QDateTime now = QDateTime::currentDateTime();
        // The time is local, written in ISO form with its UTC offset.
        receipt.time = now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODate);
        file.write(receipt.toJson());
        // An error from commit is the first point where a failed write of the receipt shows up.
        if (!file.commit())
            throw Error(ErrorKind::InvalidArgument,
                        QStringLiteral("cannot write the receipt %1: %2")
                            .arg(file.fileName(), file.errorString()));
    }

    DrawSession& m_session;
    DrawShape m_shape;
    EntryList m_list;
    std::int64_t m_low = 0;
    std::int64_t m_high = 0;
    // Unicode code points, turned into UTF-8 text once the string is complete.
    QList<char32_t> m_characters; // of the string being drawn
    static constexpr std::size_t kPendingEntries = 256;
    std::vector<std::uint64_t> m_pending; // entries drawn, not yet printed
    // For the receipt: what it records.
    bool m_keep = !m_session.options().receiptPath.isEmpty();
    std::vector<ReceiptRequest> m_requests;
    std::vector<QString> m_results;
};

} // namespace

std::unique_ptr<Command> fairCommand(DrawSession& session)
{
    return std::make_unique<FairCommand>(session);
}

} // namespace quenlar::draw
