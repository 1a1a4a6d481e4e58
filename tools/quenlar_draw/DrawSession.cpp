// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/quenlar_draw/DrawSession.h"

#include "random_source/CatalogueLocation.h"
#include "random_source/RequestPlan.h"
#include "random_source/TextCompare.h"
#include "random_source/ZonedTime.h"
#include "tools/quenlar_draw/NumberText.h"
#include "tools/quenlar_draw/ObservedPump.h"
#include "tools/quenlar_draw/ObservedRequest.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace quenlar::draw {

namespace {

// The modes that draw numbers, and show a progress line on a terminal.
bool drawsNumbers(DrawMode mode)
{
    return mode != DrawMode::List && mode != DrawMode::Check && mode != DrawMode::Inspect;
}

// The moment to the next whole second, so that a retry at the time named finds the pause over;
// the date only when it is not today.
QString turnText(const QDateTime& turn)
{
    const QDateTime local = turn.addMSecs((1000 - turn.time().msec()) % 1000).toLocalTime();
    return zonedTime(local, local.date() == QDate::currentDate()
                                ? QStringLiteral("HH:mm:ss")
                                : QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace

QString allowancesText(const std::vector<Allowance>& told)
{
    if (told.empty())
        return {};
    QStringList amounts;
    for (const Allowance& allowance : told)
        amounts << QStringLiteral("%1 %2").arg(
            QString::fromStdString(shortestText(allowance.amount)), allowance.unit);
    return QStringLiteral("%1 (%2)").arg(
        amounts.join(QStringLiteral(", ")),
        zonedTime(QDateTime::fromMSecsSinceEpoch(told.front().at).toLocalTime(),
                  QStringLiteral("yyyy-MM-dd HH:mm:ss")));
}

QString oneLine(QString text)
{
    text.replace(u'\r', u' ');
    text.replace(u'\n', u' ');
    return text;
}

DrawSession::DrawSession(DrawOptions options, const DrawEnvironment& environment, Output& output)
    : m_options(std::move(options))
    , m_env(environment)
    , m_out(output)
    , m_progress(environment.err, environment.progress && drawsNumbers(m_options.mode),
                 m_options.count)
    , m_writer(output, m_options.format)
{
    // Flushed before every wait, so that what was drawn is out while the network is slow;
    // a failure there is thrown by the next write.
    ObservedPump::Hooks hooks;
    hooks.beforePause = [this] {
        m_out.flush();
        m_progress.waiting(true);
        m_progress.update();
    };
    // What was drawn goes out while a reply is awaited.
    hooks.blockedWait = [this] { m_out.flush(); };
    hooks.blockedRound = [this] {
        m_progress.waiting(true);
        m_progress.update();
    };
    hooks.blockedWaitEnd = [this] { m_progress.waiting(false); };
    m_pump = std::make_shared<ObservedPump>(m_env.eventPump, m_env.interrupted, std::move(hooks));
    std::optional<std::chrono::seconds> timeout;
    if (m_options.timeout)
        timeout = std::chrono::seconds(*m_options.timeout);
    // A synchronous request holds the thread: the transport calls back while it waits.
    const auto whileWaiting = [this] {
        m_progress.update();
        return !m_pump->quitting();
    };
    const HttpRequestFactory makeRequest =
        observedRequests(m_env.makeRequest(whileWaiting), m_pump,
                         {timeout,
                          [this] {
                              if (m_drawing)
                                  m_writer.start();
                              m_progress.requestSent();
                              m_sentAny = true;
                          },
                          [this] { m_progress.waiting(false); }});
    m_rnd = std::make_unique<clsTrueRnd>(makeRequest, m_pump, m_env.paceStore, m_env.secretStore);
    m_rnd->setTurnObserver([this](const QDateTime& turn) { waitForTurn(turn); });
    // What was drawn goes out before a request waits for its turn, not between the turn and the
    // request; once the output has failed, no request goes.
    m_rnd->setRequestObserver([this] { m_out.flushOrThrow(); });
    m_rnd->setFallbackObserver([this](const QString& message) {
        m_progress.clear();
        std::fprintf(m_env.err, "quenlar-draw: %s\n", oneLine(message).toUtf8().constData());
        std::fflush(m_env.err);
    });
}

QStringList DrawSession::catalogueFiles() const
{
    return m_options.cataloguePath.isEmpty() ? quenlar::catalogueFiles(m_env.programFolder)
                                             : QStringList{m_options.cataloguePath};
}

// A user's file that fails is told and left out, so that the program's services still serve;
// the program's own file fails the run, as a catalogue named with --catalogue does.
void DrawSession::loadCatalogue()
{
    m_files = catalogueFiles();
    if (!m_options.cataloguePath.isEmpty()) {
        m_rnd->LoadServices(m_files.first());
        m_sources.assign(std::size_t(m_rnd->ServiceCount()), m_files.first());
        return;
    }
    LayeredCatalogue catalogue = readLayeredCatalogue(m_files);
    m_rnd->ReplaceServices(std::move(catalogue.services));
    m_sources = std::move(catalogue.files);
    if (catalogue.programFault)
        throw catalogue.programFault->error;
    m_faults = std::move(catalogue.userFaults);
    for (const CatalogueFault& fault : m_faults)
        std::fprintf(m_env.err, "quenlar-draw: warning: %s\n",
                     oneLine(fault.report(QStringLiteral("The other services are used.")))
                         .toUtf8()
                         .constData());
}

void DrawSession::chooseService()
{
    loadCatalogue();
    if (m_rnd->ServiceCount() == 0)
        throw Error(ErrorKind::SubscriptOutOfRange,
                    QStringLiteral("the catalogue %1 holds no service").arg(catalogueNames()));
    // The settings as the window writes them when a service is chosen.
    const std::int32_t index = resolveService();
    m_service = *m_rnd->ServiceRecord(index);
    m_rnd->CurrentService = index;
    m_rnd->BufferLenght = m_options.length.value_or(m_rnd->ServiceMax(index));
    m_rnd->BufferAccuracy = m_options.accuracy;
}

std::int32_t DrawSession::resolveService() const
{
    const QString& wanted = m_options.service;
    if (wanted.isEmpty())
        return 1;
    // The service the user means is the broken one: another of its name would be a surprise.
    for (const CatalogueFault& fault : m_faults)
        if (!fault.service.isEmpty() && sameText(fault.service, wanted))
            throw fault.error;
    bool isIndex = false;
    const int index = wanted.toInt(&isIndex);
    if (isIndex) {
        if (!m_rnd->IsService(index))
            throw UsageError{QStringLiteral("there is no service %1: the catalogue %2 holds %3 "
                                            "services")
                                 .arg(wanted, catalogueNames())
                                 .arg(m_rnd->ServiceCount())};
        return index;
    }
    for (std::int32_t i = 1; i <= m_rnd->ServiceCount(); ++i)
        if (sameText(m_rnd->ServiceName(i), wanted))
            return i;
    throw UsageError{QStringLiteral("there is no service \"%1\" in the catalogue %2 "
                                    "(quenlar-draw --list shows them)")
                         .arg(wanted, catalogueNames())};
}

// A pause the run meets before its first request is waited for only within --max-wait; the
// pace between the run's own requests is kept however long it is.
void DrawSession::waitForTurn(const QDateTime& turn)
{
    const QString until = turnText(turn);
    // The bound is on the whole wait before the first request: a run that lost a turn to
    // another waits again only within what is left of it.
    if (!m_sentAny && m_startedAt.msecsTo(turn) > qint64(m_options.maxWaitSeconds) * 1000) {
        m_heldBack = true;
        // A mix waits for the turn of one of its sources: that one is named.
        const std::int32_t held = m_rnd->turnAwaited();
        const QString name = held > 0 && held != m_rnd->CurrentService
                                 ? QStringLiteral("service \"%1\" of mix \"%2\"")
                                       .arg(m_rnd->ServiceName(held), m_service.Name)
                                 : QStringLiteral("service \"%1\"").arg(m_service.Name);
        throw TryLater{Error(ErrorKind::RequestFailed,
                             QStringLiteral("%1 takes no request until %2, more than --max-wait "
                                            "%3 s from now; try again then")
                                 .arg(name, until)
                                 .arg(m_options.maxWaitSeconds))};
    }
    m_progress.waitingForTurn(until.toStdString());
    m_progress.update();
}

void DrawSession::requireAllowance(double values) const
{
    const std::optional<clsTrueRnd::Shortfall> shortfall = m_rnd->shortfall(values);
    if (!shortfall)
        return;
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(shortfall->told.at).toLocalTime();
    throw TryLater{Error(
        ErrorKind::RequestFailed,
        QStringLiteral("service \"%1\" said at %2 that it allows %3 more %4, and this draw "
                       "needs at least %5; try a smaller draw, or again once it allows more")
            .arg(m_service.Name, zonedTime(at, QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                 QString::fromStdString(shortestText(shortfall->told.amount)), shortfall->told.unit,
                 QString::fromStdString(shortestText(std::ceil(shortfall->needs)))))};
}

std::optional<int> DrawSession::weighDraw(std::int64_t values, clsTrueRnd::Reading reading,
                                          double fewestValues)
{
    if (!m_options.dryRun) {
        requireAllowance(fewestValues);
        return std::nullopt;
    }
    const clsTrueRnd::Cost cost = m_rnd->costOf(values, reading);
    const auto line = [this](const char* label, const QString& text) {
        std::string shown = label;
        shown.resize(std::max<std::size_t>(shown.size(), 10), ' ');
        m_out.write(shown + ' ' + oneLine(text).toStdString() + '\n');
    };
    const double range = double(m_service.Number.Max) - double(m_service.Number.Min) + 1;
    const double bitsPerValue = range > 1 ? std::log2(range) : 0.0;
    line("service", QStringLiteral("\"%1\"").arg(m_service.Name));
    line("requests", QString::number(cost.requests));
    line("values", QStringLiteral("%1, each %2 to %3")
                       .arg(cost.values)
                       .arg(m_service.Number.Min)
                       .arg(m_service.Number.Max));
    line("bits",
         QString::fromStdString(shortestText(std::ceil(double(cost.values) * bitsPerValue))));
    const QString left = allowancesText(m_rnd->allowancesTold(m_rnd->CurrentService));
    line("left", left.isEmpty() ? QStringLiteral("not told") : left);
    const std::optional<QDateTime> turn = m_rnd->nextTurn();
    line("pause", turn ? QStringLiteral("until %1").arg(turnText(*turn)) : QStringLiteral("none"));
    QString refusal;
    try {
        requireAllowance(fewestValues);
        if (turn && m_startedAt.msecsTo(*turn) > qint64(m_options.maxWaitSeconds) * 1000)
            refusal = QStringLiteral("the pause holds it longer than --max-wait %1 s")
                          .arg(m_options.maxWaitSeconds);
    } catch (const TryLater& later) {
        refusal = later.error.message();
    }
    line("result", refusal.isEmpty() ? QStringLiteral("the draw would go")
                                     : QStringLiteral("the draw would be refused: ") + refusal);
    m_out.flushOrThrow();
    return refusal.isEmpty() ? ExitSuccess : ExitTryLater;
}

void DrawSession::tellDrawsAhead()
{
    // Nothing when they do not fit a count.
    const std::int64_t accuracy = m_rnd->BufferAccuracy;
    if (accuracy >= 1 && m_options.count <= std::numeric_limits<std::int64_t>::max() / accuracy)
        m_rnd->setStillToRead(m_options.count * accuracy);
}

void DrawSession::finishOutput()
{
    m_progress.clear();
    // A run that the pace held back before it sent anything has drawn nothing, not an empty
    // list.
    if (m_drawing && (m_sentAny || !m_heldBack))
        m_writer.start();
    m_writer.finish();
    if (m_finisher)
        std::exchange(m_finisher, {})();
    m_out.flushOrThrow();
}

QString DrawSession::errorLine(const Error& e) const
{
    const QString report = oneLine(e.report());
    if (m_service.Name.isEmpty() || report.contains(u'"' + m_service.Name + u'"'))
        return report;
    return QStringLiteral("service \"%1\": %2").arg(m_service.Name, report);
}

} // namespace quenlar::draw
