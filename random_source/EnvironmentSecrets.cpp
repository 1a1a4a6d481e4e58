// SPDX-License-Identifier: GPL-3.0-or-later
#include "random_source/EnvironmentSecrets.h"

#include "random_source/Error.h"

#include <QtGlobal>

#include <algorithm>

namespace quenlar {

QString fillEnvironment(const QString& text, const QString& serviceName,
                        std::vector<Secret>& secrets, FilledInto into)
{
    static const QString opening = QStringLiteral("%env:");
    QString filled;
    qsizetype from = 0;
    for (;;) {
        const qsizetype start = text.indexOf(opening, from, Qt::CaseInsensitive);
        const qsizetype end = start < 0 ? -1 : text.indexOf(u'%', start + opening.size());
        if (end < 0) {
            filled += QStringView(text).mid(from);
            return filled;
        }
        const QString name = text.mid(start + opening.size(), end - start - opening.size());
        if (name.isEmpty()) {
            // "%env:%" names nothing and stays as written, as an unknown placeholder does.
            filled += QStringView(text).mid(from, end + 1 - from);
            from = end + 1;
            continue;
        }
        const QString value = qEnvironmentVariable(name.toLocal8Bit().constData());
        if (value.isEmpty())
            throw Error(ErrorKind::InvalidUseOfNull,
                        QStringLiteral("service \"%1\" needs the environment variable %2, which "
                                       "is %3")
                            .arg(serviceName, name,
                                 qEnvironmentVariableIsSet(name.toLocal8Bit().constData())
                                     ? QStringLiteral("empty")
                                     : QStringLiteral("not set")));
        if (into != FilledInto::Body &&
            (value.contains(u'\r') || value.contains(u'\n') || value.contains(QChar(0))))
            throw Error(ErrorKind::InvalidArgument,
                        QStringLiteral("service \"%1\" cannot send the environment variable %2 "
                                       "in its %3: the value holds a line break")
                            .arg(serviceName, name,
                                 into == FilledInto::Address ? QStringLiteral("address")
                                                             : QStringLiteral("headers")));
        filled += QStringView(text).mid(from, start - from);
        filled += value;
        secrets.push_back({name, value});
        from = end + 1;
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
