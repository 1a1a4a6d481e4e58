// SPDX-License-Identifier: GPL-3.0-or-later
#include "random_source/DrawReceipt.h"

#include "random_source/EntryList.h"
#include "random_source/Error.h"
#include "random_source/Excerpt.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>

#include <cmath>

namespace quenlar {

namespace {

// Numbered draws are those whose results are whole numbers of low..high: every Numbers draw and a
// ranged Shuffle or Pick. Strings never counts, even with ranged set. Their receipts hold a range,
// and their results are JSON numbers.
bool numbered(const DrawShape& shape)
{
    return shape.mode == DrawShape::Mode::Numbers ||
           (shape.ranged && shape.mode != DrawShape::Mode::Strings);
}

// A draw of list entries is a Shuffle or Pick without a range. Only these receipts carry the
// list's SHA-256 and entry count, and only their check needs an EntryList.
bool ofList(const DrawShape& shape)
{
    return !shape.ranged &&
           (shape.mode == DrawShape::Mode::Shuffle || shape.mode == DrawShape::Mode::Pick);
}

// Every parse failure of fromJson goes through here, so each one raises InvalidArgument with the
// same opening phrase.
[[noreturn]] void malformed(const QString& what)
{
    throw Error(ErrorKind::InvalidArgument,
                QStringLiteral("it is no receipt of a draw: %1").arg(what));
}

// The path is only a prefix for the message, so a missing "name" inside "method" is reported as
// "method.name". A key present with a JSON null is not undefined, so it passes here and is left to
// the caller's check of its kind.
QJsonValue field(const QJsonObject& object, const QString& name, const QString& path)
{
    const QJsonValue value = object.value(name);
    if (value.isUndefined())
        malformed(QStringLiteral("\"%1\" is missing").arg(path + name));
    return value;
}

QJsonObject objectField(const QJsonObject& object, const QString& name)
{
    const QJsonValue value = field(object, name, {});
    if (!value.isObject())
        malformed(QStringLiteral("\"%1\" is no object").arg(name));
    return value.toObject();
}

QJsonArray arrayField(const QJsonObject& object, const QString& name)
{
    const QJsonValue value = field(object, name, {});
    if (!value.isArray())
        malformed(QStringLiteral("\"%1\" is no list").arg(name));
    return value.toArray();
}

// A whole number: a JSON number without a fraction that fits 64 bits.
std::optional<std::int64_t> whole(const QJsonValue& value)
{
    // toInteger returns its default whenever the value is no integral double within 64 bits, so
    // two different defaults disagree exactly then. For example, 2.5 gives 0 and 1 and is
    // rejected, while 7 gives 7 both times.
    if (!value.isDouble() || value.toInteger(0) != value.toInteger(1))
        return std::nullopt;
    return value.toInteger();
}

std::int64_t wholeField(const QJsonObject& object, const QString& name, const QString& path = {})
{
    const std::optional<std::int64_t> number = whole(field(object, name, path));
    if (!number)
        malformed(QStringLiteral("\"%1\" is no whole number").arg(path + name));
    return *number;
}

// The counts of a shape (pick, count, length, entries) are unsigned, so a negative whole number is
// rejected here rather than turning into a huge count.
std::uint64_t countField(const QJsonObject& object, const QString& name, const QString& path = {})
{
    const std::int64_t number = wholeField(object, name, path);
    if (number < 0)
        malformed(QStringLiteral("\"%1\" is below 0").arg(path + name));
    return std::uint64_t(number);
}

// Unlike wholeField, this accepts fractions: bits and entropy are real numbers, and they are later
// compared only within close.
double numberField(const QJsonObject& object, const QString& name)
{
    const QJsonValue value = field(object, name, {});
    if (!value.isDouble())
        malformed(QStringLiteral("\"%1\" is no number").arg(name));
    return value.toDouble();
}

QString textField(const QJsonObject& object, const QString& name, const QString& path = {})
{
    const QJsonValue value = field(object, name, path);
    if (!value.isString())
        malformed(QStringLiteral("\"%1\" is no text").arg(path + name));
    return value.toString();
}

QString quoted(const QString& text)
{
    return u'"' + escapedExcerpt(text, 80) + u'"';
}

// The tolerance is relative with a floor: for b = 1000 the values may differ by up to 1e-6, and
// for b below 1 by up to 1e-9. Bits and entropy pass through JSON as doubles and are then
// recomputed, so tiny rounding differences pass.
bool close(double a, double b)
{
    return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b));
}

} // namespace

// The keys depend on the mode exactly as fromJson reads them back: pick only for Pick, range for
// numbered shapes, input for list draws, count for Numbers and Strings, and length and alphabet
// for Strings.
QByteArray DrawReceipt::toJson() const
{
    QJsonObject o;
    o[QStringLiteral("method")] =
        QJsonObject{{QStringLiteral("name"), method}, {QStringLiteral("version"), version}};
    o[QStringLiteral("mode")] = shape.modeName();
    if (shape.mode == DrawShape::Mode::Pick)
        o[QStringLiteral("pick")] = qint64(shape.pick);
    if (numbered(shape))
        o[QStringLiteral("range")] = QJsonObject{{QStringLiteral("low"), qint64(shape.low)},
                                                 {QStringLiteral("high"), qint64(shape.high)}};
    if (ofList(shape))
        o[QStringLiteral("input")] =
            QJsonObject{{QStringLiteral("sha256"), inputSha256},
                        {QStringLiteral("entries"), qint64(shape.listEntries)}};
    if (shape.mode == DrawShape::Mode::Numbers || shape.mode == DrawShape::Mode::Strings)
        o[QStringLiteral("count")] = qint64(shape.count);
    if (shape.mode == DrawShape::Mode::Strings) {
        o[QStringLiteral("length")] = qint64(shape.length);
        // The alphabet is written as one text of its code points, and fromJson splits it back with
        // charactersOf.
        o[QStringLiteral("alphabet")] =
            QString::fromUcs4(shape.alphabet.constData(), shape.alphabet.size());
    }
    o[QStringLiteral("service")] = QJsonObject{{QStringLiteral("name"), serviceName},
                                               {QStringLiteral("min"), qint64(valueMin)},
                                               {QStringLiteral("max"), qint64(valueMax)}};
    QJsonArray sent;
    for (const ReceiptRequest& request : requests) {
        QJsonObject r{{QStringLiteral("method"), request.method},
                      {QStringLiteral("address"), request.address}};
        // An empty body is left out, and fromJson reads a missing body as empty text, so the
        // request is equal again after the round trip.
        if (!request.body.isEmpty())
            r[QStringLiteral("body")] = request.body;
        sent.append(r);
    }
    o[QStringLiteral("requests")] = sent;
    QJsonArray used;
    for (const std::int64_t value : values)
        used.append(qint64(value));
    o[QStringLiteral("values")] = used;
    o[QStringLiteral("bits")] = bits;
    o[QStringLiteral("entropy")] = entropy;
    QJsonArray drawn;
    const bool numbers = numbered(shape);
    // Numbered results are held as decimal text and written as JSON numbers. fromJson turns them
    // back into text with QString::number, so they compare with what drawnResults prints.
    for (const QString& result : results)
        drawn.append(numbers ? QJsonValue(result.toLongLong()) : QJsonValue(result));
    o[QStringLiteral("results")] = drawn;
    o[QStringLiteral("time")] = time;
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

DrawReceipt DrawReceipt::fromJson(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // A document that does not parse is reported with Qt's error text and the byte offset where
    // parsing stopped.
    if (document.isNull())
        malformed(QStringLiteral("%1 at byte %2").arg(error.errorString()).arg(error.offset));
    if (!document.isObject())
        malformed(QStringLiteral("it holds no JSON object"));
    const QJsonObject o = document.object();
    DrawReceipt r;
    const QJsonObject method = objectField(o, QStringLiteral("method"));
    r.method = textField(method, QStringLiteral("name"), QStringLiteral("method."));
    r.version = int(wholeField(method, QStringLiteral("version"), QStringLiteral("method.")));

    const QString mode = textField(o, QStringLiteral("mode"));
    // These names match modeName. Any other text, including a different case, is rejected.
    const std::pair<const char*, DrawShape::Mode> modes[] = {
        {"shuffle", DrawShape::Mode::Shuffle},
        {"pick", DrawShape::Mode::Pick},
        {"numbers", DrawShape::Mode::Numbers},
        {"strings", DrawShape::Mode::Strings},
    };
    const auto known = std::find_if(std::begin(modes), std::end(modes),
                                    [&](const auto& m) { return mode == QLatin1String(m.first); });
    if (known == std::end(modes))
        malformed(QStringLiteral("its mode %1 is none of shuffle, pick, numbers and strings")
                      .arg(quoted(mode)));
    DrawShape& shape = r.shape;
    shape.mode = known->second;
    if (shape.mode == DrawShape::Mode::Pick)
        shape.pick = countField(o, QStringLiteral("pick"));
    if (shape.mode == DrawShape::Mode::Numbers || shape.mode == DrawShape::Mode::Strings)
        shape.count = countField(o, QStringLiteral("count"));
    if (shape.mode == DrawShape::Mode::Strings) {
        shape.length = countField(o, QStringLiteral("length"));
        shape.alphabet = DrawShape::charactersOf(textField(o, QStringLiteral("alphabet")));
    } else if (shape.mode == DrawShape::Mode::Numbers || o.contains(QStringLiteral("range"))) {
        const QJsonObject range = objectField(o, QStringLiteral("range"));
        shape.ranged = true;
        shape.low = wholeField(range, QStringLiteral("low"), QStringLiteral("range."));
        shape.high = wholeField(range, QStringLiteral("high"), QStringLiteral("range."));
        // high equal to low is one number and is allowed; only a reversed range is rejected.
        if (shape.high < shape.low)
            malformed(QStringLiteral("its range is empty"));
    } else {
        const QJsonObject input = objectField(o, QStringLiteral("input"));
        r.inputSha256 = textField(input, QStringLiteral("sha256"), QStringLiteral("input."));
        shape.listEntries = countField(input, QStringLiteral("entries"), QStringLiteral("input."));
    }

    const QJsonObject service = objectField(o, QStringLiteral("service"));
    r.serviceName = textField(service, QStringLiteral("name"), QStringLiteral("service."));
    r.valueMin = wholeField(service, QStringLiteral("min"), QStringLiteral("service."));
    r.valueMax = wholeField(service, QStringLiteral("max"), QStringLiteral("service."));
    // Requests are read leniently: an entry that is no object, or lacks a key, yields empty texts
    // instead of an error. receiptDifference never looks at requests.
    for (const QJsonValue request : arrayField(o, QStringLiteral("requests"))) {
        const QJsonObject sent = request.toObject();
        r.requests.push_back({sent.value(QStringLiteral("method")).toString(),
                              sent.value(QStringLiteral("address")).toString(),
                              sent.value(QStringLiteral("body")).toString()});
    }
    const QJsonArray values = arrayField(o, QStringLiteral("values"));
    r.values.reserve(std::size_t(values.size()));
    // Messages number values from 1, so the third value is reported as "value 3".
    for (qsizetype i = 0; i < values.size(); ++i) {
        const std::optional<std::int64_t> value = whole(values[i]);
        if (!value)
            malformed(QStringLiteral("value %1 is no whole number").arg(i + 1));
        r.values.push_back(*value);
    }
    r.bits = numberField(o, QStringLiteral("bits"));
    r.entropy = numberField(o, QStringLiteral("entropy"));
    // This is taken only after the shape is filled in, so the results are read according to the
    // receipt's own mode and range.
    const bool numbers = numbered(shape);
    const QJsonArray results = arrayField(o, QStringLiteral("results"));
    r.results.reserve(std::size_t(results.size()));
    for (qsizetype i = 0; i < results.size(); ++i) {
        const QJsonValue result = results[i];
        const std::optional<std::int64_t> number = whole(result);
        // A numbered receipt needs a whole number for every result, and any other receipt needs
        // text.
        if (numbers ? !number : !result.isString())
            malformed(QStringLiteral("result %1 is no %2")
                          .arg(i + 1)
                          .arg(numbers ? QStringLiteral("whole number") : QStringLiteral("text")));
        r.results.push_back(numbers ? QString::number(*number) : result.toString());
    }
    r.time = textField(o, QStringLiteral("time"));
    return r;
}

std::vector<QString> drawnResults(const DrawShape& shape, const std::vector<std::int64_t>& values,
                                  std::int64_t valueMin, std::int64_t valueMax,
                                  const EntryList* list, std::uint64_t* valuesUsed)
{
    // The service's count of values is the base of the draw. Limits 1 to 6 give base 6, and each
    // value is shifted to 0..5 before add.
    FairDraw draw = shape.makeDraw(std::uint64_t(valueMax - valueMin) + 1);
    std::vector<QString> results;
    QList<char32_t> characters;
    // keep turns each sampler index into a printed result. It is an alphabet character gathered
    // until a string reaches length, the number low + index, or a list entry, for which list must
    // not be null.
    const auto keep = [&](std::uint64_t index) {
        if (shape.mode == DrawShape::Mode::Strings) {
            characters.append(shape.alphabet[qsizetype(index)]);
            if (std::uint64_t(characters.size()) == shape.length) {
                results.push_back(QString::fromUcs4(characters.constData(), characters.size()));
                characters.clear();
            }
        } else if (shape.mode == DrawShape::Mode::Numbers || shape.ranged) {
            results.push_back(QString::number(shape.number(index)));
        } else {
            const std::string_view entry = list->entry(index);
            results.push_back(QString::fromUtf8(entry.data(), qsizetype(entry.size())));
        }
    };
    // The loop alternates: take every index the draw can give now, then feed it one more value. It
    // ends when the draw is complete or the values run out. In the second case the results hold
    // only what was drawn so far, and the characters of an unfinished string are dropped.
    std::size_t next = 0;
    while (!draw.complete()) {
        while (const std::optional<std::uint64_t> index = draw.next())
            keep(*index);
        if (draw.complete() || next == values.size())
            break;
        const std::int64_t value = values[next++];
        // next has already advanced, so the message numbers values from 1.
        if (value < valueMin || value > valueMax)
            throw Error(ErrorKind::InvalidArgument,
                        QStringLiteral("value %1, %2, lies outside the limits %3 to %4")
                            .arg(next)
                            .arg(value)
                            .arg(valueMin)
                            .arg(valueMax));
        draw.add(std::uint64_t(value - valueMin));
    }
    // A length of 0 makes draws() zero, so keep never runs. Each of the count strings is therefore
    // empty and is added here.
    if (shape.mode == DrawShape::Mode::Strings && shape.length == 0)
        results.assign(std::size_t(shape.count), QString());
    if (valuesUsed)
        *valuesUsed = draw.valuesUsed();
    return results;
}

std::optional<QString> receiptDifference(const DrawReceipt& receipt, const EntryList* list)
{
    // A receipt of any other method or version is refused before its values are used.
    if (receipt.method != QLatin1String(FairDraw::kMethod) || receipt.version != FairDraw::kVersion)
        return QStringLiteral("its method %1 version %2 is not one this program knows (%3 "
                              "version %4)")
            .arg(quoted(receipt.method))
            .arg(receipt.version)
            .arg(quoted(QString::fromLatin1(FairDraw::kMethod)))
            .arg(FairDraw::kVersion);
    const std::int64_t low = receipt.valueMin;
    const std::int64_t high = receipt.valueMax;
    // The service must offer 2 to 2^32 values. Limits 0 and 1 pass, limits 5 and 5 fail as one
    // value, and 0 to 2^32 fails as 2^32 + 1 values.
    if (high < low || high - low > std::int64_t(UINT32_MAX) || high == low)
        return QStringLiteral("its service's limits %1 to %2 are not 2 to 2^32 values")
            .arg(low)
            .arg(high);
    const DrawShape& shape = receipt.shape;
    if (shape.mode == DrawShape::Mode::Strings) {
        // QSet drops duplicates, so a repeated character makes the set smaller than the alphabet.
        const QSet<char32_t> distinct(shape.alphabet.begin(), shape.alphabet.end());
        if (distinct.size() != shape.alphabet.size() || shape.alphabet.isEmpty())
            return QStringLiteral("its alphabet is empty or repeats a character");
    }
    // A list draw needs the list itself, with the same lowercase hexadecimal SHA-256 as text and
    // the same number of entries.
    if (ofList(shape)) {
        if (!list)
            return QStringLiteral("it is of a list, and no list was given");
        if (list->sha256() != receipt.inputSha256)
            return QStringLiteral("the list given is another: its SHA-256 is %1, the "
                                  "receipt's %2")
                .arg(list->sha256(), quoted(receipt.inputSha256));
        if (list->size() != shape.listEntries)
            return QStringLiteral("it says its list holds %1 entries, but the list of its "
                                  "SHA-256 holds %2")
                .arg(shape.listEntries)
                .arg(list->size());
    }
    // A value outside the limits is reported here with the service's name, before drawnResults
    // would raise for it.
    for (std::size_t i = 0; i < receipt.values.size(); ++i)
        if (receipt.values[i] < low || receipt.values[i] > high)
            return QStringLiteral("value %1, %2, lies outside the limits %3 to %4 of service %5")
                .arg(i + 1)
                .arg(receipt.values[i])
                .arg(low)
                .arg(high)
                .arg(quoted(receipt.serviceName));
    // Each value carries log2 of the service's count of values: 10 values from 1 to 6 carry 10 ×
    // log2 6 ≈ 25.85 bits.
    const double bits = double(receipt.values.size()) * std::log2(double(high - low + 1));
    if (!close(receipt.bits, bits))
        return QStringLiteral("it says its values carry %1 bits, but its %2 values carry %3")
            .arg(receipt.bits, 0, 'g', 17)
            .arg(receipt.values.size())
            .arg(bits, 0, 'g', 17);
    std::vector<QString> results;
    std::uint64_t used = 0;
    // An Error raised while computing the entropy or making the draw becomes the returned sentence
    // instead of leaving this function.
    try {
        if (!close(receipt.entropy, shape.entropy()))
            return QStringLiteral("it says the draw carries %1 bits of entropy, but it carries %2")
                .arg(receipt.entropy, 0, 'g', 17)
                .arg(shape.entropy(), 0, 'g', 17);
        results = drawnResults(shape, receipt.values, low, high, list, &used);
    } catch (const Error& e) {
        return QStringLiteral("its draw cannot be made: %1").arg(e.message());
    }
    // Fewer results than the shape asks for mean that the values ran out before the draw was
    // complete.
    if (results.size() < shape.results())
        return QStringLiteral("its %1 values are too few for the draw: they give %2 of its %3 "
                              "results, so a value was removed or changed")
            .arg(receipt.values.size())
            .arg(results.size())
            .arg(shape.results());
    // A count used below the number of values means some values were left over after the draw was
    // complete.
    if (used < receipt.values.size())
        return QStringLiteral("the draw is complete after %1 of its %2 values, so a value was "
                              "added or changed")
            .arg(used)
            .arg(receipt.values.size());
    // Results are compared in order up to the shorter list before the counts, so a changed result
    // is named before a missing or extra one.
    for (std::size_t i = 0; i < results.size() && i < receipt.results.size(); ++i)
        if (results[i] != receipt.results[i])
            return QStringLiteral("result %1 is %2, but its values give %3")
                .arg(i + 1)
                .arg(quoted(receipt.results[i]), quoted(results[i]));
    if (receipt.results.size() != results.size())
        return QStringLiteral("it records %1 results, but its values give %2")
            .arg(receipt.results.size())
            .arg(results.size());
    return std::nullopt;
}

} // namespace quenlar
