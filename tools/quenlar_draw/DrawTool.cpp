// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/quenlar_draw/DrawTool.h"

#include "platform/ForwardingEventPump.h"
#include "platform/ForwardingHttpRequest.h"
#include "random_source/CatalogueLocation.h"
#include "random_source/clsTrueRnd.h"
#include "random_source/Conversions.h"
#include "random_source/EnvironmentSecrets.h"
#include "random_source/Error.h"
#include "random_source/Excerpt.h"
#include "random_source/LayeredCatalogue.h"
#include "random_source/MixValues.h"
#include "random_source/ServiceCheck.h"
#include "random_source/TextCompare.h"
#include "random_source/ZonedTime.h"
#include "statistics/DrawnNumberStatistics.h"
#include "statistics/RawValueStatistics.h"
#include "tools/quenlar_draw/DrawOptions.h"
#include "tools/quenlar_draw/KeyInput.h"
#include "tools/quenlar_draw/LookAhead.h"
#include "tools/quenlar_draw/NumberText.h"
#include "tools/quenlar_draw/Output.h"
#include "tools/quenlar_draw/Progress.h"
#include "tools/quenlar_draw/RangeMapper.h"
#include "tools/quenlar_draw/ReplyStages.h"
#include "tools/quenlar_draw/StatsReport.h"
#include "tools/quenlar_draw/ValueWriter.h"

#include <QDateTime>
#include <QDir>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quenlar::draw {

namespace {

const char* const kUsageLine = "Usage: quenlar-draw [options]  (quenlar-draw --help for more)";

// The tool's request object: the limit of --timeout replaces the service's, the tool hears of
// every send, so that the numbers drawn so far go out before it waits for the network, and a
// request that Ctrl+C abandoned ends the draw.
class ObservedRequest final : public ForwardingHttpRequest {
public:
    struct Hooks {
        std::optional<std::chrono::seconds> timeout; // --timeout
        std::function<void()> beforeSend;
        std::function<void()> afterSend;
    };

    ObservedRequest(std::shared_ptr<HttpRequest> inner, std::shared_ptr<EventPump> pump,
                    const Hooks& hooks)
        : ForwardingHttpRequest(std::move(inner))
        , m_pump(std::move(pump))
        , m_hooks(hooks)
    {
    }
    void open(const QString& method, const QString& url, bool async) override
    {
        wrapped().open(method, url, async);
        if (m_hooks.timeout)
            wrapped().setTimeout(*m_hooks.timeout);
    }
    void setTimeout(std::chrono::milliseconds limit) override
    {
        if (!m_hooks.timeout)
            wrapped().setTimeout(limit);
    }
    void send(const QString& body) override
    {
        if (m_hooks.beforeSend)
            m_hooks.beforeSend();
        wrapped().send(body);
        if (m_hooks.afterSend)
            m_hooks.afterSend();
        // A request that ended without its reply after Ctrl+C was abandoned for it: the tool
        // ends as after any abandoned wait, with no error to tell.
        if (m_pump->quitting() && !wrapped().transportError().isEmpty())
            throw WaitAbandoned{};
    }

private:
    std::shared_ptr<EventPump> m_pump;
    Hooks m_hooks;
};

// Makes the tool's request objects from those of makeRequest.
HttpRequestFactory observedRequests(HttpRequestFactory makeRequest, std::shared_ptr<EventPump> pump,
                                    ObservedRequest::Hooks hooks)
{
    return [makeRequest = std::move(makeRequest), pump,
            hooks = std::move(hooks)]() -> std::shared_ptr<HttpRequest> {
        auto inner = makeRequest();
        if (!inner)
            return nullptr;
        return std::make_shared<ObservedRequest>(std::move(inner), pump, hooks);
    };
}

// The event pump of the random source, which also gives up a wait on Ctrl+C and keeps the
// progress line going while a draw waits.
class ObservedPump final : public ForwardingEventPump {
public:
    ObservedPump(std::shared_ptr<EventPump> inner, const std::atomic<bool>* interrupted,
                 std::function<void()> onWait)
        : ForwardingEventPump(std::move(inner))
        , m_interrupted(interrupted)
        , m_onWait(std::move(onWait))
    {
    }
    void pause(std::chrono::milliseconds duration) override
    {
        m_onWait();
        wrapped().pause(duration);
    }
    bool quitting() const override
    {
        return (m_interrupted && m_interrupted->load()) || wrapped().quitting();
    }

private:
    const std::atomic<bool>* m_interrupted;
    std::function<void()> m_onWait;
};

// The modes that draw numbers, and show a progress line on a terminal.
bool drawsNumbers(DrawMode mode)
{
    return mode != DrawMode::List && mode != DrawMode::Check && mode != DrawMode::Inspect;
}

// One line, whatever the message holds.
QString oneLine(QString text)
{
    text.replace(u'\r', u' ');
    text.replace(u'\n', u' ');
    return text;
}

// The texts as a JSON array of strings.
std::string jsonStrings(const QStringList& texts)
{
    std::string out = "[";
    for (const QString& text : texts) {
        if (out.size() > 1)
            out += ',';
        out += jsonString(text);
    }
    out += ']';
    return out;
}

class DrawTool final {
public:
    DrawTool(DrawOptions options, const DrawEnvironment& environment, Output& output)
        : m_options(std::move(options))
        , m_env(environment)
        , m_out(output)
        , m_progress(environment.err, environment.progress && drawsNumbers(m_options.mode),
                     m_options.count)
        , m_writer(output, m_options.format)
    {
        // Flushed before every wait, so that what was drawn is out while the network is slow;
        // a failure there is thrown by the next write.
        m_pump = std::make_shared<ObservedPump>(m_env.eventPump, m_env.interrupted, [this] {
            m_out.flush();
            m_progress.waiting(true);
            m_progress.update();
        });
        std::optional<std::chrono::seconds> timeout;
        if (m_options.timeout)
            timeout = std::chrono::seconds(*m_options.timeout);
        // A synchronous request holds the thread: the transport calls back while it waits.
        const auto whileWaiting = [this] {
            m_progress.update();
            return !m_pump->quitting();
        };
        m_lookAhead = std::make_unique<LookAhead>(m_env.makeRequest(whileWaiting));
        m_lookAhead->setSureToRepeat([this] { return sureToAskAgain(); });
        m_makeRequest = observedRequests(m_lookAhead->requests(), m_pump,
                                         {timeout,
                                          [this] {
                                              m_out.flush();
                                              m_progress.requestSent();
                                              m_sentAny = true;
                                          },
                                          [this] { m_progress.waiting(false); }});
        m_rnd =
            std::make_unique<clsTrueRnd>(m_makeRequest, m_pump, m_env.paceStore, m_env.secretStore);
        m_rnd->setBatchObserver([this](const RawBuffer& buffer) { batchTaken(buffer); });
        m_rnd->setTurnObserver([this](const QDateTime& turn) { waitForTurn(turn); });
        m_rnd->setFallbackObserver([this](const QString& message) {
            m_progress.clear();
            std::fprintf(m_env.err, "quenlar-draw: %s\n", oneLine(message).toUtf8().constData());
            std::fflush(m_env.err);
        });
    }

    int run();
    // Also after an error: what was drawn is complete and written out (with --stats: the
    // figures of what was drawn), the progress line gone. Throws OutputFailed.
    void finishOutput()
    {
        m_progress.clear();
        m_writer.finish();
        writeStats();
        m_out.flushOrThrow();
    }
    void clearProgress() { m_progress.clear(); }
    // The run ended because the service's pace held it longer than --max-wait.
    bool heldBack() const { return m_heldBack; }
    // The error as one line naming the service, when one was chosen.
    QString errorLine(const Error& e) const
    {
        const QString report = oneLine(e.report());
        if (m_service.Name.isEmpty() || report.contains(u'"' + m_service.Name + u'"'))
            return report;
        return QStringLiteral("service \"%1\": %2").arg(m_service.Name, report);
    }

private:
    // The files read, in order: the one --catalogue names, else the program's and the user's.
    QStringList catalogueFiles() const
    {
        return m_options.cataloguePath.isEmpty() ? quenlar::catalogueFiles(m_env.programFolder)
                                                 : QStringList{m_options.cataloguePath};
    }
    // The files read, for messages.
    QString catalogueNames() const { return m_files.join(QStringLiteral(" and ")); }
    void loadCatalogue();
    std::int32_t resolveService() const;
    void prepare(std::int32_t index);
    bool interrupted() const { return m_env.interrupted && m_env.interrupted->load(); }

    int list();
    // The keys a service needs that neither the environment nor the keyring holds.
    QStringList missingKeys(const ServiceInfo& service) const;
    int check();
    bool inspectMix();
    int storeKey();
    int forgetKey();
    // The keyring, or the error that says there is none to use.
    SecretStore& keyring() const;
    [[noreturn]] void keyringFailed(const SecretResult& result, const QString& doing) const;
    void drawNumbers();
    void drawRaw(std::optional<RangeMapper> range);
    void drawStats();
    void writeStats();
    std::int64_t wholeValue(const RawBuffer& buffer, qsizetype i) const;
    void waitForTurn(const QDateTime& turn);
    void batchTaken(const RawBuffer& buffer);
    bool sureToAskAgain() const;
    std::optional<std::int64_t> mostNumbersFrom(std::int64_t values) const;
    void numberWritten()
    {
        m_progress.numberDrawn();
        // The clock is read now and then, not for every number; every wait redraws too.
        if (++m_sinceUpdate == 1024) {
            m_sinceUpdate = 0;
            m_progress.update();
        }
    }

    DrawOptions m_options;
    DrawEnvironment m_env;
    Output& m_out;
    Progress m_progress;
    ValueWriter m_writer;
    std::shared_ptr<EventPump> m_pump;
    std::unique_ptr<LookAhead> m_lookAhead;
    HttpRequestFactory m_makeRequest;
    std::unique_ptr<clsTrueRnd> m_rnd;
    StrictNumberReader m_readNumber;
    ServiceInfo m_service;
    QStringList m_files;                  // the catalogue files read
    std::vector<QString> m_sources;       // the file of each service
    std::vector<CatalogueFault> m_faults; // the user's files that could not be read whole
    // With --stats, from the first batch on; written once.
    std::optional<stats::RawValueStatistics> m_rawStats;
    std::optional<stats::DrawnNumberStatistics> m_drawnStats;
    bool m_statsWritten = false;
    int m_sinceUpdate = 0;
    // Numbers the run still writes once the batch being asked for is taken.
    std::int64_t m_stillWanted = 0;
    struct Batch {
        std::int64_t asked = 0;
        std::int64_t delivered = 0;
    };
    std::optional<Batch> m_lastBatch;
    bool m_sentAny = false;
    bool m_heldBack = false;
};

// The moment to the next whole second, so that a retry at the time named finds the pause over;
// the date only when it is not today.
QString turnText(const QDateTime& turn)
{
    const QDateTime local = turn.addMSecs((1000 - turn.time().msec()) % 1000).toLocalTime();
    return zonedTime(local, local.date() == QDate::currentDate()
                                ? QStringLiteral("HH:mm:ss")
                                : QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// A pause the run meets before its first request is waited for only within --max-wait; the
// pace between the run's own requests is kept however long it is.
void DrawTool::waitForTurn(const QDateTime& turn)
{
    const QString until = turnText(turn);
    if (!m_sentAny &&
        QDateTime::currentDateTimeUtc().msecsTo(turn) > qint64(m_options.maxWaitSeconds) * 1000) {
        m_heldBack = true;
        throw Error(ErrorKind::RequestFailed,
                    QStringLiteral("service \"%1\" takes no request until %2, more than "
                                   "--max-wait %3 s from now; try again then")
                        .arg(m_service.Name, until)
                        .arg(m_options.maxWaitSeconds));
    }
    m_progress.waitingForTurn(until.toStdString());
    m_progress.update();
}

// A user's file that fails is told and left out, so that the program's services still serve;
// the program's own file fails the run, as a catalogue named with --catalogue does.
void DrawTool::loadCatalogue()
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

std::int32_t DrawTool::resolveService() const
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

// The settings as the window writes them when a service is chosen.
void DrawTool::prepare(std::int32_t index)
{
    m_service = *m_rnd->ServiceRecord(index);
    m_rnd->CurrentService = index;
    m_rnd->BufferLenght = m_options.length.value_or(m_rnd->ServiceMax(index));
    m_rnd->BufferAccuracy = m_options.accuracy;
}

int DrawTool::list()
{
    if (m_options.format == OutputFormat::Json)
        m_writer.start();
    if (m_options.format == OutputFormat::Csv)
        m_out.write("index,name,mode,batch,values,description,file,missing_keys\n");
    for (std::int32_t i = 1; i <= m_rnd->ServiceCount(); ++i) {
        const ServiceInfo s = *m_rnd->ServiceRecord(i);
        const QString& file = m_sources[std::size_t(i - 1)];
        const QString mode = !s.Mix ? (s.Async ? QStringLiteral("async") : QStringLiteral("sync"))
                             : s.Mix->Mode == MixMode::All ? QStringLiteral("mix of all")
                                                           : QStringLiteral("mix, first");
        const QString batch = QStringLiteral("%1..%2").arg(s.Amount.Min).arg(s.Amount.Max);
        const QString values = QStringLiteral("%1..%2").arg(s.Number.Min).arg(s.Number.Max);
        if (m_options.format == OutputFormat::Json) {
            m_writer.write("{\"index\":" + std::to_string(i) + ",\"name\":" + jsonString(s.Name) +
                           ",\"async\":" + (s.Async ? "true" : "false") +
                           (s.Mix ? std::string(",\"mix\":") +
                                        (s.Mix->Mode == MixMode::All ? "\"all\"" : "\"first\"")
                                  : std::string()) +
                           ",\"batch\":{\"min\":" + std::to_string(s.Amount.Min) +
                           ",\"max\":" + std::to_string(s.Amount.Max) +
                           "},\"values\":{\"min\":" + std::to_string(s.Number.Min) +
                           ",\"max\":" + std::to_string(s.Number.Max) + "},\"description\":" +
                           jsonString(s.Description) + ",\"file\":" + jsonString(file) +
                           ",\"missingKeys\":" + jsonStrings(missingKeys(s)) + '}');
            continue;
        }
        std::string line = std::to_string(i);
        for (const QString& field : {s.Name, mode, batch, values, s.Description, file})
            line += m_options.format == OutputFormat::Csv ? ',' + csvField(field)
                                                          : '\t' + oneLine(field).toStdString();
        // The keys go last, so that the columns before keep their places.
        const QStringList missing = missingKeys(s);
        if (m_options.format == OutputFormat::Csv)
            line += ',' + csvField(missing.join(u' '));
        else if (!missing.isEmpty())
            line += "\tmissing key: " + oneLine(missing.join(QStringLiteral(", "))).toStdString();
        m_out.write(line);
        m_out.write('\n');
    }
    m_writer.finish();
    return ExitSuccess;
}

// Every source of the mix as --inspect shows a service, one after the other.
bool DrawTool::inspectMix()
{
    const std::int32_t batch = ClampToRange(m_rnd->BufferLenght, m_service.Amount);
    const auto& sources = m_service.Mix->Sources;
    bool succeeded = true;
    for (std::size_t k = 0; k < sources.size(); ++k) {
        const MixSource& source = sources[k];
        m_out.write(QStringLiteral("Mix \"%1\" (%2), source %3 of %4: %5\n")
                        .arg(m_service.Name, m_service.Mix->Mode == MixMode::All
                                                 ? QStringLiteral("all")
                                                 : QStringLiteral("first"))
                        .arg(k + 1)
                        .arg(sources.size())
                        .arg(mixSourceName(source))
                        .toStdString());
        if (source.System) {
            m_out.write(QStringLiteral("  %1 values from getrandom, each equally likely from %2 "
                                       "to %3\n\n")
                            .arg(batch)
                            .arg(m_service.Number.Min)
                            .arg(m_service.Number.Max)
                            .toStdString());
            continue;
        }
        const InspectTarget target{m_sources[std::size_t(source.Index - 1)], source.Index,
                                   *m_rnd->ServiceRecord(source.Index), batch};
        succeeded =
            inspectService(target, m_makeRequest, m_out, m_env.secretStore.get()) && succeeded;
        m_out.write("\n");
    }
    return succeeded;
}

// Every file on its own, so that a service the user's file replaces is checked too. With one
// file the lines are as they always were; with several each line names its file.
QStringList DrawTool::missingKeys(const ServiceInfo& service) const
{
    QStringList missing;
    for (const QString& name : keyNames(service))
        if (!lookUpKey(name, m_env.secretStore.get()).found())
            missing.push_back(name);
    return missing;
}

SecretStore& DrawTool::keyring() const
{
    if (!m_env.secretStore)
        throw Error(ErrorKind::ObjectNotSet,
                    QStringLiteral("no keyring is available to this run: set %1 in the "
                                   "environment instead")
                        .arg(m_options.keyName));
    return *m_env.secretStore;
}

void DrawTool::keyringFailed(const SecretResult& result, const QString& doing) const
{
    if (result.state == SecretResult::State::Unavailable)
        throw Error(ErrorKind::ObjectNotSet,
                    QStringLiteral("no keyring is available to %1 the key %2 (%3): set %2 in the "
                                   "environment instead")
                        .arg(doing, m_options.keyName, result.problem));
    throw Error(ErrorKind::RequestFailed, QStringLiteral("the keyring could not %1 the key %2: %3")
                                              .arg(doing, m_options.keyName, result.problem));
}

int DrawTool::storeKey()
{
    SecretStore& store = keyring();
    const std::optional<QString> key = readKey(m_env.in, m_env.err, m_options.keyName);
    if (!key)
        return ExitInterrupted;
    if (key->isEmpty())
        throw UsageError{QStringLiteral("no key was given for %1 on standard input: nothing was "
                                        "stored")
                             .arg(m_options.keyName)};
    const SecretResult result = store.write(m_options.keyName, *key);
    if (result.state != SecretResult::State::Done)
        keyringFailed(result, QStringLiteral("store"));
    return ExitSuccess;
}

int DrawTool::forgetKey()
{
    SecretStore& store = keyring();
    // The keyring removes nothing without a word: a read tells whether there was a key.
    SecretResult result = store.read(m_options.keyName);
    if (result.state == SecretResult::State::Done)
        result = store.remove(m_options.keyName);
    if (result.state == SecretResult::State::Missing) {
        // Forgetting what is not there leaves the keyring as asked.
        std::fprintf(m_env.err, "quenlar-draw: the keyring holds no key %s\n",
                     m_options.keyName.toUtf8().constData());
        return ExitSuccess;
    }
    if (result.state != SecretResult::State::Done)
        keyringFailed(result, QStringLiteral("remove"));
    return ExitSuccess;
}

int DrawTool::check()
{
    const QStringList files = catalogueFiles();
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
            m_out.write((prefix + oneLine(reading.fault->error.report()) + u'\n').toStdString());
            ++unreadable;
        }
        for (std::size_t k = 0; k < reading.services.size(); ++k) {
            const ServiceInfo& s = reading.services[k];
            const QStringList warnings = checkService(s, m_options.accuracy);
            for (const QString& w : warnings)
                m_out.write(QStringLiteral("%1%2 \"%3\": %4\n")
                                .arg(prefix)
                                .arg(k + 1)
                                .arg(s.Name, oneLine(w))
                                .toStdString());
            warned += warnings.isEmpty() ? 0 : 1;
        }
        services += std::int64_t(reading.services.size());
    }
    m_out.write(QStringLiteral("%1 of %2 services with warnings\n")
                    .arg(warned)
                    .arg(services)
                    .toStdString());
    if (unreadable > 0)
        m_out.write(QStringLiteral("%1 of %2 files cannot be read whole\n")
                        .arg(unreadable)
                        .arg(files.size())
                        .toStdString());
    m_out.flushOrThrow();
    return warned > 0 || unreadable > 0 ? ExitFailure : ExitSuccess;
}

void DrawTool::drawNumbers()
{
    // As the window's Start: a batch at once, then the draws; none for no numbers.
    m_stillWanted = m_options.count;
    if (m_options.count > 0)
        m_rnd->UpdateBuffer(false);
    for (std::int64_t i = 0; i < m_options.count && !interrupted(); ++i) {
        // Fewer than may be: a draw that waits for data still needs this number too.
        m_stillWanted = m_options.count - i - 1;
        const double number = m_rnd->RandomNumber();
        if (m_options.multiplier)
            m_writer.writeWhole(std::trunc(*m_options.multiplier * number));
        else
            m_writer.writeShortest(number);
        numberWritten();
    }
}

// The numbers drawn as drawNumbers draws them; every raw value of every batch taken is
// counted, whether a number uses it or not.
void DrawTool::drawStats()
{
    m_rawStats.emplace(m_service.Number.Min, m_service.Number.Max);
    m_drawnStats.emplace(m_service.Number.Min, m_service.Number.Max, m_options.accuracy);
    m_stillWanted = m_options.count;
    if (m_options.count > 0)
        m_rnd->UpdateBuffer(false);
    for (std::int64_t i = 0; i < m_options.count && !interrupted(); ++i) {
        m_stillWanted = m_options.count - i - 1;
        m_drawnStats->add(m_rnd->RandomNumber());
        numberWritten();
    }
}

void DrawTool::writeStats()
{
    if (!m_rawStats || m_statsWritten)
        return;
    m_statsWritten = true;
    const StatsReport report{m_service.Name, m_options.accuracy,
                             m_service.Method == ReadMethod::Bytes, m_rawStats->summary(),
                             m_drawnStats->summary()};
    m_out.write(statsText(report, m_options.format));
}

// Every batch taken: counted for --stats, and the next one asked for ahead while this one is
// written, when the run is sure to ask for it.
void DrawTool::batchTaken(const RawBuffer& buffer)
{
    if (m_rawStats) {
        if (buffer.holdsBytes()) {
            for (qsizetype i = 0; i < buffer.size(); ++i)
                m_rawStats->addByte(buffer.byteAt(i));
        } else {
            for (qsizetype i = 0; i < buffer.size(); ++i)
                m_rawStats->add(buffer.numberAt(i));
        }
    }
    m_lastBatch = Batch{m_rnd->BufferLenght, buffer.size()};
    const std::optional<std::int64_t> most = mostNumbersFrom(buffer.size());
    if (buffer.size() > 0 && most && m_stillWanted > *most)
        m_lookAhead->sendNext();
}

// Before a reply is read its values are not known: the batch asked for is, and the batches
// before show whether the service gives what is asked.
bool DrawTool::sureToAskAgain() const
{
    if (!m_lastBatch || m_lastBatch->delivered != m_lastBatch->asked ||
        m_lastBatch->asked != m_rnd->BufferLenght)
        return false;
    const std::optional<std::int64_t> most = mostNumbersFrom(m_rnd->BufferLenght);
    return most && m_stillWanted > *most;
}

// A raw value gives at most one number, a drawn number takes BufferAccuracy of them. A service
// with a pace of its own gets each request at the moment the draw sends it, and so does one
// that answers asynchronously: a draw's refill then asks in its own way.
std::optional<std::int64_t> DrawTool::mostNumbersFrom(std::int64_t values) const
{
    if (m_service.Mix || m_service.Interval > 0)
        return std::nullopt;
    if (m_options.mode != DrawMode::Numbers && m_options.mode != DrawMode::Stats)
        return values;
    if (m_service.Async || m_rnd->BufferAccuracy < 1)
        return std::nullopt;
    return values / m_rnd->BufferAccuracy;
}

std::int64_t DrawTool::wholeValue(const RawBuffer& buffer, qsizetype i) const
{
    if (buffer.holdsBytes())
        return buffer.byteAt(i);
    const QStringView text = buffer.textAt(i);
    // Read when the batch was taken; NaN where it is no number, which a second reading raises.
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

// Batch after batch, every value of each, in the order the service delivered them.
void DrawTool::drawRaw(std::optional<RangeMapper> range)
{
    // Values copied as they stand need no reading as numbers.
    if (!range)
        m_rnd->setValueReading(ValueReading::TextsOnly);
    std::int64_t written = 0;
    while (written < m_options.count && !interrupted()) {
        m_stillWanted = m_options.count - written;
        m_rnd->UpdateBuffer(false);
        const RawBuffer& buffer = m_rnd->buffer();
        if (buffer.size() == 0)
            throw Error(ErrorKind::InvalidArgument,
                        QStringLiteral("service \"%1\" delivered a batch without values")
                            .arg(m_service.Name));
        const std::int64_t take = std::min<std::int64_t>(buffer.size(), m_options.count - written);
        if (!range) {
            if (m_options.binary)
                m_writer.writeBytes(buffer.bytes().constData(), std::size_t(take));
            else if (buffer.holdsTexts())
                m_writer.writeTexts(buffer, qsizetype(take));
            else
                for (qsizetype i = 0; i < take; ++i)
                    m_writer.writeInteger(buffer.byteAt(i));
            written += take;
            m_progress.numbersDrawn(take);
            m_progress.update();
            continue;
        }
        for (qsizetype i = 0; i < buffer.size() && written < m_options.count; ++i) {
            const std::optional<std::int64_t> result = range->map(wholeValue(buffer, i));
            if (!result)
                continue;
            m_writer.writeInteger(*result);
            ++written;
            numberWritten();
        }
        m_progress.update();
    }
}

int DrawTool::run()
{
    if (m_options.mode == DrawMode::StoreKey)
        return storeKey();
    if (m_options.mode == DrawMode::ForgetKey)
        return forgetKey();
    if (m_options.mode == DrawMode::Check)
        return check();
    loadCatalogue();
    if (m_options.mode == DrawMode::List)
        return list();
    if (m_rnd->ServiceCount() == 0)
        throw Error(ErrorKind::SubscriptOutOfRange,
                    QStringLiteral("the catalogue %1 holds no service").arg(catalogueNames()));
    prepare(resolveService());

    if (m_options.mode == DrawMode::Inspect) {
        const InspectTarget target{m_sources[std::size_t(m_rnd->CurrentService - 1)],
                                   m_rnd->CurrentService, m_service, m_rnd->BufferLenght};
        const bool succeeded =
            m_service.Mix ? inspectMix()
                          : inspectService(target, m_makeRequest, m_out, m_env.secretStore.get());
        m_out.flushOrThrow();
        return succeeded ? ExitSuccess : ExitFailure;
    }
    if (m_options.binary && m_service.Method != ReadMethod::Bytes)
        throw UsageError{QStringLiteral("--binary needs a byte service (method 2); service "
                                        "\"%1\" delivers text")
                             .arg(m_service.Name)};
    std::optional<RangeMapper> range;
    if (m_options.mode == DrawMode::Range) {
        try {
            range.emplace(m_service.Number, m_options.rangeLow, m_options.rangeHigh);
        } catch (const Error& e) {
            throw UsageError{QStringLiteral("service \"%1\": %2").arg(m_service.Name, e.message())};
        }
    }

    if (m_options.mode == DrawMode::Stats) {
        drawStats();
        finishOutput();
        return interrupted() ? ExitInterrupted : ExitSuccess;
    }
    m_writer.start();
    if (m_options.mode == DrawMode::Numbers)
        drawNumbers();
    else
        drawRaw(std::move(range));
    finishOutput();
    return interrupted() ? ExitInterrupted : ExitSuccess;
}

} // namespace

int runDraw(const QStringList& arguments, const DrawEnvironment& environment)
{
    Output out(environment.out);
    const auto usage = [&](const QString& message) {
        std::fprintf(environment.err, "quenlar-draw: %s\n%s\n",
                     oneLine(message).toUtf8().constData(), kUsageLine);
        return ExitUsage;
    };
    const auto failed = [&](const QString& message, int status = ExitFailure) {
        std::fprintf(environment.err, "quenlar-draw: %s\n", oneLine(message).toUtf8().constData());
        return status;
    };
    const auto outputFailed = [&](const OutputFailed& e) {
        return e.readerGone ? ExitBrokenPipe : failed(e.message);
    };
    try {
        const DrawOptions options = parseDrawOptions(arguments);
        if (options.help || options.version) {
            out.write(options.help ? drawHelpText().toStdString()
                                   : std::string("quenlar-draw ") + QUENLAR_VERSION + '\n');
            out.flushOrThrow();
            return ExitSuccess;
        }
        DrawTool tool(options, environment, out);
        // What was drawn goes out also after an error, before the error is told; an output
        // that fails then is told too.
        const auto finish = [&](const std::function<int()>& tell) {
            std::optional<OutputFailed> failure;
            try {
                tool.finishOutput();
            } catch (const OutputFailed& e) {
                failure = e;
            }
            const int status = tell();
            if (!failure)
                return status;
            const int outputStatus = outputFailed(*failure);
            return status == ExitSuccess ? outputStatus : status;
        };
        try {
            const int status = tool.run();
            return finish([status] { return status; });
        } catch (const UsageError& e) {
            return finish([&] { return usage(e.message); });
        } catch (const Error& e) {
            return finish([&] {
                return failed(tool.errorLine(e), tool.heldBack() ? ExitTryLater : ExitFailure);
            });
        } catch (const WaitAbandoned&) {
            return finish([] { return ExitInterrupted; });
        } catch (const OutputFailed& e) {
            tool.clearProgress();
            return outputFailed(e);
        }
    } catch (const UsageError& e) {
        return usage(e.message);
    } catch (const OutputFailed& e) {
        return outputFailed(e);
    } catch (const std::exception& e) {
        // Nothing may end the tool unexplained.
        return failed(QString::fromLocal8Bit(e.what()));
    }
}

} // namespace quenlar::draw
