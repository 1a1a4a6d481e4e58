// SPDX-License-Identifier: GPL-3.0-or-later
// --verify: a receipt's results recomputed from its values (and its list), with no service asked.
#include "tools/quenlar_draw/Command.h"

#include "random_source/DrawReceipt.h"
#include "random_source/EntryList.h"
#include "tools/quenlar_draw/DrawSession.h"
#include "tools/quenlar_draw/InputFile.h"

#include <unistd.h>

#include <optional>

namespace quenlar::draw {

namespace {

// Checks a receipt without asking any service. It reads the receipt, reads a list only when the
// draw was taken from one, and compares the two through receiptDifference. On success it prints
// one line and returns ExitSuccess; every failure throws.
class VerifyCommand final : public Command {
public:
    explicit VerifyCommand(DrawSession& session)
        : m_session(session)
    {
    }

    int execute() override
    {
        const DrawOptions& options = m_session.options();
        const QString& path = options.verifyPath;
        DrawReceipt receipt;
        try {
            receipt = DrawReceipt::fromJson(
                readWhole(path, m_session.environment().in, QStringLiteral("the receipt")));
        } catch (const Error& e) {
            // The error keeps its kind, so the exit status is unchanged, and gains the receipt's
            // path in front of its message.
            throw Error(e.kind(), QStringLiteral("the receipt %1: %2").arg(path, e.message()));
        }
        // A list is needed only for a shuffle or a pick that is not ranged; ranged draws and draws
        // of strings are checked from the receipt alone.
        const bool ofList =
            !receipt.shape.ranged && (receipt.shape.mode == DrawShape::Mode::Shuffle ||
                                      receipt.shape.mode == DrawShape::Mode::Pick);
        std::optional<EntryList> list;
        if (ofList) {
            // With no FILE given, the list is read from "-". That is refused when the receipt
            // itself came from "-", as the stream is already read, or when the input is a
            // terminal. For example, `--verify r.json` run at a prompt fails with a usage error
            // that gives the receipt's entry count.
            const QString listPath =
                options.listPath.isEmpty() ? QStringLiteral("-") : options.listPath;
            // A list typed at the terminal is not what a receipt names: it is asked for by name.
            if (listPath == QLatin1String("-") &&
                (path == QLatin1String("-") || ::isatty(::fileno(m_session.environment().in))))
                throw UsageError{QStringLiteral("the receipt %1 is of a list of %2 entries: name "
                                                "it, quenlar-draw --verify RECEIPT FILE")
                                     .arg(path)
                                     .arg(receipt.shape.listEntries)};
            // The list is built from the whole text of its file. receiptDifference then gets a
            // pointer to it, or nullptr when no list applies.
            list.emplace(
                readWhole(listPath, m_session.environment().in, QStringLiteral("the list")));
        } else if (!options.listPath.isEmpty()) {
            // A FILE given for a receipt that names no list is refused, not ignored.
            throw UsageError{QStringLiteral("the receipt %1 is of %2, drawn from no list: give no "
                                            "FILE")
                                 .arg(path, receipt.shape.ranged ? QStringLiteral("a range")
                                                                 : QStringLiteral("strings"))};
        }
        // A returned text describes what does not match; any such text makes the run fail with
        // InvalidArgument.
        if (const std::optional<QString> difference =
                receiptDifference(receipt, list ? &*list : nullptr))
            throw Error(ErrorKind::InvalidArgument,
                        QStringLiteral("the receipt %1 does not hold: %2").arg(path, *difference));
        m_session.out().write(QStringLiteral("The receipt %1 holds: its %2 values give its %3 "
                                             "results.\n")
                                  .arg(path)
                                  .arg(receipt.values.size())
                                  .arg(receipt.results.size())
                                  .toStdString());
        return ExitSuccess;
    }

private:
    // Held by reference, not owned: the session must outlive the command.
    DrawSession& m_session;
};

} // namespace

std::unique_ptr<Command> verifyCommand(DrawSession& session)
{
    return std::make_unique<VerifyCommand>(session);
}

} // namespace quenlar::draw
