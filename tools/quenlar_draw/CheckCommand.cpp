// SPDX-License-Identifier: GPL-3.0-or-later
// --check: the settings of every service that load but cannot work, file by file.
#include "tools/quenlar_draw/Command.h"

#include "random_source/LayeredCatalogue.h"
#include "random_source/ServiceCheck.h"
#include "tools/quenlar_draw/DrawSession.h"

namespace quenlar::draw {

namespace {

class CheckCommand final : public Command {
public:
    explicit CheckCommand(DrawSession& session)
        : m_session(session)
    {
    }

    // Every file on its own, so that a service the user's file replaces is checked too. With
    // one file the lines are as they always were; with several each line names its file.
    int execute() override
    {
        Output& out = m_session.out();
        const QStringList files = m_session.catalogueFiles();
        const bool several = files.size() > 1;
        int warned = 0;
        std::int64_t services = 0;
        int unreadable = 0;
        for (const QString& file : files) {
            const QString prefix = several ? file + QStringLiteral(": ") : QString();
            const CatalogueFileReading reading = readCatalogueFile(file);
            if (reading.fault && !several)
                throw reading.fault->error;
            if (reading.fault) {
                out.write((prefix + oneLine(reading.fault->error.report()) + u'\n').toStdString());
                ++unreadable;
            }
            for (std::size_t k = 0; k < reading.services.size(); ++k) {
                const ServiceInfo& s = reading.services[k];
                const QStringList warnings = checkService(s, m_session.options().accuracy);
                for (const QString& w : warnings)
                    out.write(QStringLiteral("%1%2 \"%3\": %4\n")
                                  .arg(prefix)
                                  .arg(k + 1)
                                  .arg(s.Name, oneLine(w))
                                  .toStdString());
                warned += warnings.isEmpty() ? 0 : 1;
            }
            services += std::int64_t(reading.services.size());
        }
        out.write(QStringLiteral("%1 of %2 services with warnings\n")
                      .arg(warned)
                      .arg(services)
                      .toStdString());
        if (unreadable > 0)
            out.write(QStringLiteral("%1 of %2 files cannot be read whole\n")
                          .arg(unreadable)
                          .arg(files.size())
                          .toStdString());
        out.flushOrThrow();
        return warned > 0 || unreadable > 0 ? ExitFailure : ExitSuccess;
    }

private:
    DrawSession& m_session;
};

} // namespace

std::unique_ptr<Command> checkCommand(DrawSession& session)
{
    return std::make_unique<CheckCommand>(session);
}

} // namespace quenlar::draw
