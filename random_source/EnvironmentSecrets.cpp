// SPDX-License-Identifier: GPL-3.0-or-later
#include "random_source/EnvironmentSecrets.h"

#include "random_source/Error.h"
#include "random_source/SecretForms.h"

#include <QtGlobal>

#include <algorithm>

namespace quenlar {

namespace {

// The placeholder's opening, built once; nextKeyMark matches it in any letter case, so "%ENV:"
// opens a placeholder too.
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
// NAME is what lies between the opening and the first "%" after it, so it may be empty but never
// holds a "%". For "a%env:KEY%b" from 0, start is 1, end is 9 and NAME is "KEY". An opening with
// no "%" after it gives no mark.
KeyMark nextKeyMark(const QString& text, qsizetype from)
{
    const qsizetype start = text.indexOf(opening(), from, Qt::CaseInsensitive);
    const qsizetype end = start < 0 ? -1 : text.indexOf(u'%', start + opening().size());
    if (end < 0)
        return {};
    return {start, end, text.mid(start + opening().size(), end - start - opening().size())};
}

} // namespace

// An environment variable set to the empty text counts as unset and falls through to the store;
// with no store the key is Missing.
KeyLookup lookUpKey(const QString& name, SecretStore* store)
{
    const QString value = qEnvironmentVariable(name.toLocal8Bit().constData());
    if (!value.isEmpty())
        return {KeyLookup::Source::Environment, value, {}};
    if (!store)
        return {};
    SecretResult stored = store->read(name);
    // A non-empty Done gives Store, and an empty Done or Missing gives Missing. Unavailable keeps
    // the store's problem, and Failed and Locked reach StoreFailed after the switch.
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
    case SecretResult::State::Locked:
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
    // The address, then the data, then each header value: the order the names first appear in.
    QStringList texts{service.URL, service.Data};
    for (const RequestHeader& h : service.Headers)
        texts.push_back(h.Value);
    return keyNames(texts);
}

Error missingKeyError(const QString& name, const QString& serviceName, const KeyLookup& lookup,
                      bool storeAsked)
{
    // qEnvironmentVariableIsSet tells a variable set to the empty text, which lookUpKey skipped,
    // from one not set at all.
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
    // Missing, and any found lookup passed in anyway, reads as the keyring holding no such key.
    default:
        break;
    }
    return Error(ErrorKind::InvalidUseOfNull,
                 QStringLiteral("%1, and the keyring holds no key %2").arg(variable, name));
}

QString fillEnvironment(const QString& text, const QString& serviceName,
                        std::vector<Secret>& secrets, FilledInto into, SecretStore* store)
{
    // Text between placeholders is copied as it is; from is where copying resumes, just past the
    // last closing "%".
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
        // Throwing ends the fill, but values of earlier placeholders in this text are already in
        // secrets.
        if (!lookup.found())
            throw missingKeyError(name, serviceName, lookup, store != nullptr);
        const QString& value = lookup.value;
        // Only a body may hold CR, LF or NUL.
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
        // The value goes in verbatim and the scan resumes in the original text, so a "%env:"
        // inside a value is never filled in turn.
        filled += value;
        // Each use is recorded, so a name used twice is in secrets twice.
        secrets.push_back({name, value});
        from = mark.end + 1;
    }
}

namespace {

// While a text is masked, each piece it shows in the end (a filled text as written, a value's
// placeholder) stands in it as a marker: characters of a private-use area only, which no key
// holds and no value's form can turn into something else.
class SetAside {
public:
    // The marker is kEdge, the new index in base 256 with its lowest digit first, then kEdge:
    // index 300 gives U+E000 U+E12C U+E101 U+E000.
    QString put(QString shown)
    {
        m_shown.push_back(std::move(shown));
        QString marker(kEdge);
        for (std::size_t k = m_shown.size() - 1;; k /= kBase) {
            marker += QChar(char16_t(kDigits + k % kBase));
            if (k < kBase)
                break;
        }
        return marker + kEdge;
    }

    // A kEdge with a known index before the next kEdge becomes that index's piece, which is not
    // scanned again. Any other character, an unmatched kEdge included, is copied.
    QString restore(const QString& text) const
    {
        QString out;
        for (qsizetype i = 0; i < text.size();) {
            const qsizetype end = text[i] == kEdge ? text.indexOf(kEdge, i + 1) : -1;
            const std::size_t k =
                end < 0 ? m_shown.size() : index(QStringView(text).mid(i + 1, end - i - 1));
            if (k >= m_shown.size()) {
                out += text[i++];
                continue;
            }
            out += m_shown[k];
            i = end + 1;
        }
        return out;
    }

private:
    // The number a marker's digits stand for; past the end where they are none.
    std::size_t index(QStringView digits) const
    {
        std::size_t k = 0;
        // Digits are read from the last, the highest, down: U+E12C U+E101 give 1, then 1 * 256 +
        // 44 = 300.
        for (qsizetype d = digits.size() - 1; d >= 0; --d) {
            const char16_t digit = digits[d].unicode();
            // A non-digit, or a number already past the pieces held, gives the "none" index before
            // k grows further.
            if (digit < kDigits || digit >= kDigits + kBase || k >= m_shown.size())
                return m_shown.size();
            k = k * kBase + (digit - kDigits);
        }
        return digits.isEmpty() ? m_shown.size() : k;
    }

    // Digits run from U+E100 to U+E1FF, so none is kEdge and a marker closes at the next kEdge.
    static constexpr QChar kEdge = QChar(0xE000);
    static constexpr char16_t kDigits = 0xE100;
    static constexpr std::size_t kBase = 0x100;

    std::vector<QString> m_shown;
};

// The text with each form of the value outside the placeholders of keys replaced by marker.
QString maskValue(const QString& text, const SecretForms& forms, const QString& marker,
                  const std::vector<Secret>& secrets)
{
    // Placeholders of these names are kept; a %env:NAME% of another name is searched like plain
    // text.
    const auto isKey = [&](const QString& name) {
        return std::any_of(secrets.begin(), secrets.end(),
                           [&](const Secret& s) { return s.name == name; });
    };
    QString out;
    qsizetype from = 0;
    // Every match of the value's forms up to end becomes the marker; each search resumes where the
    // last match ended.
    const auto maskUpTo = [&](qsizetype end) {
        const QStringView part = QStringView(text).mid(from, end - from);
        qsizetype at = 0;
        for (auto found = forms.findIn(part); found.start >= 0; found = forms.findIn(part, at)) {
            out += part.mid(at, found.start - at);
            out += marker;
            at = found.end;
        }
        out += part.mid(at);
    };
    // A text masked before holds placeholders already, which stay as they are.
    for (KeyMark mark = nextKeyMark(text, 0); mark.start >= 0;
         mark = nextKeyMark(text, mark.end + 1)) {
        if (!isKey(mark.name))
            continue;
        maskUpTo(mark.start);
        from = mark.end + 1;
        out += QStringView(text).mid(mark.start, from - mark.start);
    }
    maskUpTo(text.size());
    return out;
}

} // namespace

// Both passes put markers from one SetAside, turned back into text only at the end, so nothing a
// step inserts is matched by a later one. Filled texts become their written forms first, then
// remaining values become their %env:NAME%.
QString maskSecrets(QString text, const std::vector<Secret>& secrets,
                    const std::vector<FilledText>& filled)
{
    SetAside aside;
    std::vector<std::size_t> order(filled.size());
    for (std::size_t k = 0; k < order.size(); ++k)
        order[k] = k;
    // A filled text inside a longer one (a body inside its address) goes after it.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return filled[a].sent.size() > filled[b].sent.size();
    });
    for (const std::size_t k : order) {
        // Skipped: an empty text, one sent as written, and one this text does not hold.
        if (filled[k].sent.isEmpty() || filled[k].sent == filled[k].written ||
            !text.contains(filled[k].sent))
            continue;
        text.replace(filled[k].sent, aside.put(filled[k].written));
    }

    std::vector<Secret> longestFirst = secrets;
    // A value inside a longer one must not leave a piece of the longer one behind.
    std::stable_sort(longestFirst.begin(), longestFirst.end(),
                     [](const auto& a, const auto& b) { return a.value.size() > b.value.size(); });
    // Empty values are skipped; every other value gets its own marker, whether or not the text
    // holds it.
    for (const Secret& s : longestFirst)
        if (!s.value.isEmpty())
            text = maskValue(text, SecretForms(s.value),
                             aside.put(QStringLiteral("%env:") + s.name + u'%'), secrets);
    return aside.restore(text);
}

} // namespace quenlar
