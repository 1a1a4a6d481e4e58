// SPDX-License-Identifier: GPL-3.0-or-later
#include "random_source/EnvironmentSecrets.h"

#include "random_source/Error.h"

#include <QtGlobal>

#include <algorithm>

namespace quenlar {

namespace {

const QString& opening()
{
    static const QString text = QStringLiteral("%env:");
    return text;
}

// The next %env:NAME% from `from` on: its start, its end (the closing "%") and NAME; start -1
// when there is none.
struct KeyMark {
    qsizetype start = -1;
    qsizetype end = -1;
    QString name;
};
KeyMark nextKeyMark(const QString& text, qsizetype from)
{
    const qsizetype start = text.indexOf(opening(), from, Qt::CaseInsensitive);
    const qsizetype end = start < 0 ? -1 : text.indexOf(u'%', start + opening().size());
    if (end < 0)
        return {};
    return {start, end, text.mid(start + opening().size(), end - start - opening().size())};
}

} // namespace

KeyLookup lookUpKey(const QString& name, SecretStore* store)
{
    const QString value = qEnvironmentVariable(name.toLocal8Bit().constData());
    if (!value.isEmpty())
        return {KeyLookup::Source::Environment, value, {}};
    if (!store)
        return {};
    SecretResult stored = store->read(name);
    switch (stored.state) {
    case SecretResult::State::Done:
        // An empty key would send an empty text where the service expects one.
        if (stored.value.isEmpty())
            return {};
        return {KeyLookup::Source::Store, std::move(stored.value), {}};
    case SecretResult::State::Missing:
        return {};
    case SecretResult::State::Unavailable:
        return {KeyLookup::Source::StoreUnavailable, {}, stored.problem};
    case SecretResult::State::Failed:
        break;
    }
    return {KeyLookup::Source::StoreFailed, {}, stored.problem};
}

QStringList keyNames(const QStringList& texts)
{
    QStringList names;
    for (const QString& text : texts) {
        for (KeyMark mark = nextKeyMark(text, 0); mark.start >= 0;
             mark = nextKeyMark(text, mark.end + 1)) {
            if (!mark.name.isEmpty() && !names.contains(mark.name))
                names.push_back(mark.name);
        }
    }
    return names;
}

QStringList keyNames(const ServiceInfo& service)
{
    QStringList texts{service.URL, service.Data};
    for (const RequestHeader& h : service.Headers)
        texts.push_back(h.Value);
    return keyNames(texts);
}

Error missingKeyError(const QString& name, const QString& serviceName, const KeyLookup& lookup,
                      bool storeAsked)
{
    const QString variable =
        QStringLiteral("service \"%1\" needs the environment variable %2, which is %3")
            .arg(serviceName, name,
                 qEnvironmentVariableIsSet(name.toLocal8Bit().constData())
                     ? QStringLiteral("empty")
                     : QStringLiteral("not set"));
    if (!storeAsked)
        return Error(ErrorKind::InvalidUseOfNull, variable);
    switch (lookup.source) {
    case KeyLookup::Source::StoreUnavailable:
        return Error(ErrorKind::InvalidUseOfNull,
                     QStringLiteral("%1, and no keyring is available to hold the key instead "
                                    "(%2): set %3 in the environment")
                         .arg(variable, lookup.problem, name));
    case KeyLookup::Source::StoreFailed:
        return Error(ErrorKind::InvalidUseOfNull,
                     QStringLiteral("%1, and the key %2 could not be read from the keyring: %3")
                         .arg(variable, name, lookup.problem));
    default:
        break;
    }
    return Error(ErrorKind::InvalidUseOfNull,
                 QStringLiteral("%1, and the keyring holds no key %2").arg(variable, name));
}

QString fillEnvironment(const QString& text, const QString& serviceName,
                        std::vector<Secret>& secrets, FilledInto into, SecretStore* store)
{
    QString filled;
    qsizetype from = 0;
    for (;;) {
        const KeyMark mark = nextKeyMark(text, from);
        if (mark.start < 0) {
            filled += QStringView(text).mid(from);
            return filled;
        }
        if (mark.name.isEmpty()) {
            // "%env:%" names nothing and stays as written, as an unknown placeholder does.
            filled += QStringView(text).mid(from, mark.end + 1 - from);
            from = mark.end + 1;
            continue;
        }
        const QString& name = mark.name;
        const KeyLookup lookup = lookUpKey(name, store);
        if (!lookup.found())
            throw missingKeyError(name, serviceName, lookup, store != nullptr);
        const QString& value = lookup.value;
        if (into != FilledInto::Body &&
            (value.contains(u'\r') || value.contains(u'\n') || value.contains(QChar(0))))
            throw Error(ErrorKind::InvalidArgument,
                        QStringLiteral("service \"%1\" cannot send the %2 %3 in its %4: the "
                                       "value holds a line break")
                            .arg(serviceName,
                                 lookup.source == KeyLookup::Source::Environment
                                     ? QStringLiteral("environment variable")
                                     : QStringLiteral("keyring's key"),
                                 name,
                                 into == FilledInto::Address ? QStringLiteral("address")
                                                             : QStringLiteral("headers")));
        filled += QStringView(text).mid(from, mark.start - from);
        filled += value;
        secrets.push_back({name, value});
        from = mark.end + 1;
    }
}

namespace {

QString maskValues(QString text, const std::vector<Secret>& secrets)
{
    std::vector<Secret> longestFirst = secrets;
    // A value inside a longer one must not leave a piece of the longer one behind.
    std::stable_sort(longestFirst.begin(), longestFirst.end(),
                     [](const auto& a, const auto& b) { return a.value.size() > b.value.size(); });
    for (const Secret& s : longestFirst)
        if (!s.value.isEmpty())
            text.replace(s.value, QStringLiteral("%env:") + s.name + u'%');
    return text;
}

// Stands for the k-th filled text while the values are masked: characters of a private-use
// area only, which no key holds and no value can turn into something else.
QString marker(std::size_t k)
{
    return QString(QChar(0xE000)) + QChar(char16_t(0xE100 + k % 0x100)) + QChar(0xE000);
}

} // namespace

QString maskSecrets(QString text, const std::vector<Secret>& secrets,
                    const std::vector<FilledText>& filled)
{
    std::vector<std::size_t> order(filled.size());
    for (std::size_t k = 0; k < order.size(); ++k)
        order[k] = k;
    // A filled text inside a longer one (a body inside its address) goes after it.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return filled[a].sent.size() > filled[b].sent.size();
    });
    std::vector<std::size_t> used;
    for (const std::size_t k : order) {
        if (filled[k].sent.isEmpty() || filled[k].sent == filled[k].written ||
            !text.contains(filled[k].sent))
            continue;
        text.replace(filled[k].sent, marker(k));
        used.push_back(k);
    }
    text = maskValues(std::move(text), secrets);
    for (const std::size_t k : used)
        text.replace(marker(k), filled[k].written);
    return text;
}

} // namespace quenlar
