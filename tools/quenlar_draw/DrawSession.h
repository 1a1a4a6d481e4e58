// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "random_source/clsTrueRnd.h"
#include "random_source/LayeredCatalogue.h"
#include "tools/quenlar_draw/DrawOptions.h"
#include "tools/quenlar_draw/DrawTool.h"
#include "tools/quenlar_draw/Output.h"
#include "tools/quenlar_draw/Progress.h"
#include "tools/quenlar_draw/ValueWriter.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quenlar::draw {

// The service's pace holds the run longer than --max-wait before anything was sent.
struct TryLater {
    Error error;
};

// One line, whatever the message holds.
QString oneLine(QString text);

// What a service said it allows, as --list and --dry-run show it: "96800 bits, 412 requests
// (2026-12-14 09:30:12 +01:00)"; empty when it said nothing. Told together, they share a moment.
QString allowancesText(const std::vector<Allowance>& told);

// What every mode of one run shares: the options, the random source wired to the tool's
// transport and event pump, the catalogue, the output and the progress line.
class DrawSession final {
public:
    DrawSession(DrawOptions options, const DrawEnvironment& environment, Output& output);
    DrawSession(const DrawSession&) = delete;
    DrawSession& operator=(const DrawSession&) = delete;

    const DrawOptions& options() const { return m_options; }
    const DrawEnvironment& environment() const { return m_env; }
    Output& out() { return m_out; }
    Progress& progress() { return m_progress; }
    ValueWriter& writer() { return m_writer; }
    clsTrueRnd& rnd() { return *m_rnd; }
    const clsTrueRnd& rnd() const { return *m_rnd; }
    // The service the run draws from, once chosen.
    const ServiceInfo& service() const { return m_service; }
    bool interrupted() const { return m_env.interrupted && m_env.interrupted->load(); }

    // The files read, in order: the one --catalogue names, else the program's and the user's.
    QStringList catalogueFiles() const;
    // Reads them into the random source; a user's file that fails is told and left out.
    void loadCatalogue();
    // The file that service index comes from.
    const QString& fileOf(std::int32_t index) const { return m_sources[std::size_t(index - 1)]; }
    // Loads the catalogue and makes the service the options name the current one, with the
    // settings the window writes when it is chosen.
    void chooseService();

    // A draw sure to need more of the chosen service than it last said it allows (within a
    // day) is refused before anything is sent: TryLater naming what is left and when the
    // service said so. values is the fewest raw values the draw can take.
    void requireAllowance(double values) const;
    // Before the first request of a draw that reads `values` raw values in the given way, at
    // least fewestValues of them: with --dry-run, prints what the draw would ask of the service
    // (its cost, as the random source works it out), what the service last said it allows, the
    // pause that holds it and whether the draw would go, and returns the status the draw would
    // meet: 0, or 75 when it would be refused or held beyond --max-wait. Otherwise nothing, and
    // a draw sure to need more than is left is refused as requireAllowance does.
    std::optional<int> weighDraw(std::int64_t values, clsTrueRnd::Reading reading,
                                 double fewestValues);
    // Tells the random source the values that the run's draws still take, so that it asks for
    // the next batch while this one is drawn.
    void tellDrawsAhead();
    // From now on the run writes values: the list opens with its first request.
    void startDrawing() { m_drawing = true; }
    void numberWritten()
    {
        m_progress.numberDrawn();
        // The clock is read now and then, not for every number; every wait redraws too.
        if (++m_sinceUpdate == 1024) {
            m_sinceUpdate = 0;
            m_progress.update();
        }
    }
    // Run by finishOutput after the values are closed: a mode's own closing words.
    void setFinisher(std::function<void()> finisher) { m_finisher = std::move(finisher); }
    // Also after an error: what was drawn is complete and written out, the progress line gone.
    // Throws OutputFailed.
    void finishOutput();
    void clearProgress() { m_progress.clear(); }
    // The error as one line naming the service, when one was chosen.
    QString errorLine(const Error& e) const;

private:
    QString catalogueNames() const { return m_files.join(QStringLiteral(" and ")); }
    std::int32_t resolveService() const;
    void waitForTurn(const QDateTime& turn);

    DrawOptions m_options;
    DrawEnvironment m_env;
    Output& m_out;
    Progress m_progress;
    ValueWriter m_writer;
    std::shared_ptr<EventPump> m_pump;
    std::unique_ptr<clsTrueRnd> m_rnd;
    ServiceInfo m_service;
    QStringList m_files;                  // the catalogue files read
    std::vector<QString> m_sources;       // the file of each service
    std::vector<CatalogueFault> m_faults; // the user's files that could not be read whole
    std::function<void()> m_finisher;
    int m_sinceUpdate = 0;
    const QDateTime m_startedAt = QDateTime::currentDateTimeUtc();
    bool m_drawing = false; // writes values, from the first request on
    bool m_sentAny = false;
    bool m_heldBack = false;
};

} // namespace quenlar::draw
