// SPDX-License-Identifier: GPL-3.0-or-later
// --list: every service of the catalogue, in lines, CSV or JSON.
#include "tools/quenlar_draw/Command.h"

#include "random_source/EnvironmentSecrets.h"
#include "tools/quenlar_draw/DrawSession.h"
#include "tools/quenlar_draw/NumberText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace quenlar::draw {

namespace {

// Writes one record per service, numbered 1 through ServiceCount: a single compact JSON array, CSV
// with a header row, or otherwise one tab-separated line per service.
class ListCommand final : public Command {
public:
    explicit ListCommand(DrawSession& session)
        : m_session(session)
    {
    }

    int execute() override
    {
        // The catalogue must be loaded before rnd is asked for its count or records, since both
        // come from it.
        m_session.loadCatalogue();
        const OutputFormat format = m_session.options().format;
        Output& out = m_session.out();
        clsTrueRnd& rnd = m_session.rnd();
        // The whole JSON array is built in memory, written on one line with a newline, and
        // returned from, so the CSV and line output below never runs for JSON.
        if (format == OutputFormat::Json) {
            QJsonArray services;
            for (std::int32_t i = 1; i <= rnd.ServiceCount(); ++i)
                services.append(jsonOf(i));
            out.write(QJsonDocument(services).toJson(QJsonDocument::Compact).toStdString());
            out.write('\n');
            out.flushOrThrow();
            return ExitSuccess;
        }
        // The header's column order matches the order the fields are appended below, with
        // missing_keys and left last.
        if (format == OutputFormat::Csv)
            out.write("index,name,mode,batch,values,description,file,missing_keys,left\n");
        for (std::int32_t i = 1; i <= rnd.ServiceCount(); ++i) {
            const ServiceInfo s = *rnd.ServiceRecord(i);
            // A service without Mix reads "async" or "sync" by its Async flag; a mix reads "mix of
            // all" for MixMode::All and "mix, first" for any other mode.
            const QString mode = !s.Mix
                                     ? (s.Async ? QStringLiteral("async") : QStringLiteral("sync"))
                                 : s.Mix->Mode == MixMode::All ? QStringLiteral("mix of all")
                                                               : QStringLiteral("mix, first");
            // Ranges are written as "min..max"; an Amount of 1 to 10 gives "1..10".
            const QString batch = QStringLiteral("%1..%2").arg(s.Amount.Min).arg(s.Amount.Max);
            const QString values = QStringLiteral("%1..%2").arg(s.Number.Min).arg(s.Number.Max);
            std::string line = std::to_string(i);
            // CSV fields go through csvField, and the tab form passes each through oneLine so that
            // a service keeps to one line.
            for (const QString& field :
                 {s.Name, mode, batch, values, s.Description, m_session.fileOf(i)})
                line += format == OutputFormat::Csv ? ',' + csvField(field)
                                                    : '\t' + oneLine(field).toStdString();
            // The keys go last, so that the columns before keep their places.
            const QStringList missing = missingKeys(i);
            const QString left = allowancesText(m_session.rnd().allowancesTold(i));
            // CSV always writes both trailing columns, empty when nothing is missing or left, with
            // missing keys joined by spaces; the tab form adds its labelled columns only when they
            // hold something, so its column count varies from line to line.
            if (format == OutputFormat::Csv) {
                line += ',' + csvField(missing.join(u' ')) + ',' + csvField(left);
            } else {
                if (!missing.isEmpty())
                    line += "\tmissing key: " +
                            oneLine(missing.join(QStringLiteral(", "))).toStdString();
                if (!left.isEmpty())
                    line += "\tleft: " + oneLine(left).toStdString();
            }
            out.write(line);
            out.write('\n');
        }
        out.flushOrThrow();
        return ExitSuccess;
    }

private:
    // Unlike the lines, "missingKeys" is always present, possibly as an empty array, while "mix"
    // and "left" appear only when the service has them.
    QJsonObject jsonOf(std::int32_t index) const
    {
        const ServiceInfo s = *m_session.rnd().ServiceRecord(index);
        QJsonObject service{
            {QStringLiteral("index"), index},
            {QStringLiteral("name"), s.Name},
            {QStringLiteral("async"), s.Async},
            {QStringLiteral("batch"), QJsonObject{{QStringLiteral("min"), s.Amount.Min},
                                                  {QStringLiteral("max"), s.Amount.Max}}},
            {QStringLiteral("values"), QJsonObject{{QStringLiteral("min"), s.Number.Min},
                                                   {QStringLiteral("max"), s.Number.Max}}},
            {QStringLiteral("description"), s.Description},
            {QStringLiteral("file"), m_session.fileOf(index)},
            {QStringLiteral("missingKeys"), QJsonArray::fromStringList(missingKeys(index))},
        };
        if (s.Mix)
            service.insert(QStringLiteral("mix"), s.Mix->Mode == MixMode::All
                                                      ? QStringLiteral("all")
                                                      : QStringLiteral("first"));
        QJsonArray left;
        // Each allowance told becomes its amount, its unit and its moment as ISO 8601 text in
        // local time.
        for (const Allowance& told : m_session.rnd().allowancesTold(index))
            left.append(
                QJsonObject{{QStringLiteral("amount"), told.amount},
                            {QStringLiteral("unit"), told.unit},
                            {QStringLiteral("at"), localMoment(told.at).toString(Qt::ISODate)}});
        if (!left.isEmpty())
            service.insert(QStringLiteral("left"), left);
        return service;
    }

    // The moment in local time with its offset from UTC, which ISO 8601 then writes out.
    static QDateTime localMoment(qint64 ms)
    {
        const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms).toLocalTime();
        return local.toOffsetFromUtc(local.offsetFromUtc());
    }

    // The keys service index sends, a mix's sources' included, that neither the environment
    // nor the keyring holds.
    QStringList missingKeys(std::int32_t index) const
    {
        QStringList missing;
        // A name is kept only when lookUpKey finds it neither in the environment nor in the
        // session's keyring; the names keep the order keyNames gives them.
        for (const QString& name : m_session.rnd().keyNames(index))
            if (!lookUpKey(name, m_session.environment().secretStore.get()).found())
                missing.push_back(name);
        return missing;
    }

    DrawSession& m_session;
};

} // namespace

std::unique_ptr<Command> listCommand(DrawSession& session)
{
    return std::make_unique<ListCommand>(session);
}

} // namespace quenlar::draw
