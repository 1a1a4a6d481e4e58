// SPDX-License-Identifier: GPL-3.0-or-later
// The service catalogue: reading Services.xml into service records.
#include "random_source/CatalogueReader.h"

#include "random_source/CatalogueGuard.h"
#include "random_source/Conversions.h"
#include "random_source/TextCompare.h"

#include <QDomDocument>
#include <QStringConverter>
#include <QStringList>
#include <QXmlStreamReader>

#include <algorithm>

namespace quenlar {

namespace {

// Its errors read like the catalogue guard's, with the same kind and opening words, so a caller
// sees one form whether a size check or the parser refused the file.
[[noreturn]] void unreadable(const QString& path, const QString& why)
{
    throw Error(ErrorKind::ObjectNotSet,
                QStringLiteral("the service catalogue %1 cannot be read: %2").arg(path, why));
}

// Where the first byte lies that no UTF-8 character can hold, as "line L, column C"
// (columns count characters); empty when the text is valid UTF-8.
QString invalidUtf8Place(const QByteArray& data)
{
    // Past the end it gives 0, which is no continuation byte, so a sequence cut off by the end of
    // the data fails like any other bad sequence and nothing beyond the data is read.
    const auto byte = [&](qsizetype i) { return i < data.size() ? quint8(data[i]) : 0; };
    // Continuation bytes lie in 0x80 to 0xBF; the narrower ranges given for the second byte after
    // 0xE0, 0xED, 0xF0 and 0xF4 are UTF-8's own, and they shut out overlong forms, surrogates and
    // code points above U+10FFFF.
    const auto continues = [&](qsizetype i, quint8 low = 0x80, quint8 high = 0xBF) {
        return byte(i) >= low && byte(i) <= high;
    };
    qsizetype line = 1;
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i < data.size();) {
        const quint8 b = byte(i);
        qsizetype length = 0;
        if (b < 0x80)
            length = 1;
        else if (b >= 0xC2 && b <= 0xDF && continues(i + 1))
            length = 2;
        else if (b == 0xE0 && continues(i + 1, 0xA0) && continues(i + 2))
            length = 3;
        else if (((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) && continues(i + 1) &&
                 continues(i + 2))
            length = 3;
        else if (b == 0xED && continues(i + 1, 0x80, 0x9F) && continues(i + 2))
            length = 3;
        else if (b == 0xF0 && continues(i + 1, 0x90) && continues(i + 2) && continues(i + 3))
            length = 4;
        else if (b >= 0xF1 && b <= 0xF3 && continues(i + 1) && continues(i + 2) && continues(i + 3))
            length = 4;
        else if (b == 0xF4 && continues(i + 1, 0x80, 0x8F) && continues(i + 2) && continues(i + 3))
            length = 4;
        if (length == 0) {
            // Every byte before the bad one has passed the checks, so the line's start decodes
            // cleanly and toUcs4 counts characters rather than bytes or UTF-16 units: after "é"
            // (two bytes) a bad byte stands in column 2.
            const qsizetype column =
                QString::fromUtf8(data.mid(lineStart, i - lineStart)).toUcs4().size() + 1;
            return QStringLiteral("the byte 0x%1 at line %2, column %3")
                .arg(QString::number(b, 16).toUpper().rightJustified(2, u'0'))
                .arg(line)
                .arg(column);
        }
        // Only '\n' ends a line, so "\r\n" counts once and a lone '\r' starts no new line.
        if (b == '\n') {
            ++line;
            lineStart = i + 1;
        }
        i += length;
    }
    return {};
}

// True when the document's bytes are meant as UTF-8: no other byte order mark or
// encoding declared.
bool meantAsUtf8(const QByteArray& data)
{
    // encodingForData decides on a byte order mark, or on how '<' is encoded in UTF-16 or UTF-32;
    // any result other than UTF-8 means the bytes are not meant as UTF-8.
    if (const auto found = QStringConverter::encodingForData(data, u'<'))
        return *found == QStringConverter::Utf8;
    // Only the first token is read: the encoding comes from an XML declaration at the very start,
    // and without one the name stays empty, which counts as UTF-8 below.
    QXmlStreamReader declaration(data);
    declaration.readNext();
    const QStringView name = declaration.documentEncoding();
    return name.isEmpty() || name.compare(u"utf-8", Qt::CaseInsensitive) == 0 ||
           name.compare(u"utf8", Qt::CaseInsensitive) == 0;
}

// The parser's complaint as the end of a sentence: "unexpected end of file".
QString parserComplaint(QString text)
{
    // Every trailing dot goes, since the complaint ends the caller's sentence.
    text = text.trimmed();
    while (text.endsWith(u'.'))
        text.chop(1);
    // A capital second letter marks a word such as "XML" or "UTF-8", which keeps its case;
    // otherwise only the first letter is lowered.
    if (!text.isEmpty() && !(text.size() > 1 && text[1].isUpper()))
        text[0] = text[0].toLower();
    return text;
}

// Names a node that stands where an element is wanted; readInto and readMixes name elements by
// their tag instead, and any other kind, such as a document type, gives "not an element".
QString nodeKind(const QDomNode& node)
{
    switch (node.nodeType()) {
    case QDomNode::TextNode:
        return QStringLiteral("text");
    case QDomNode::CDATASectionNode:
        return QStringLiteral("a CDATA section");
    case QDomNode::CommentNode:
        return QStringLiteral("a comment");
    case QDomNode::ProcessingInstructionNode:
        return QStringLiteral("a processing instruction");
    case QDomNode::EntityReferenceNode:
        return QStringLiteral("an entity reference");
    default:
        return QStringLiteral("not an element");
    }
}

// A header name as HTTP allows it: a token, nothing that could end the header line.
bool isHeaderName(const QString& name)
{
    // These symbols with the ASCII digits and letters are HTTP's token characters; space, colon,
    // CR and LF are not among them, so a name can neither end early nor carry a value of its own.
    static const QString others = QStringLiteral("!#$%&'*+-.^_`|~");
    return !name.isEmpty() && std::all_of(name.begin(), name.end(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
               others.contains(c);
    });
}

// Headers that say where the request goes or where its body ends: one set by a catalogue
// cuts the body short or sends it elsewhere.
bool isFramingHeader(const QString& name)
{
    // Compared without case, as HTTP header names are: "content-length" is refused like
    // "Content-Length".
    static const char* const framing[] = {
        "Content-Length", "Transfer-Encoding", "Host", "Connection", "Expect", "Upgrade", "TE",
        "Trailer",        "Keep-Alive"};
    return std::any_of(std::begin(framing), std::end(framing), [&](const char* header) {
        return name.compare(QLatin1String(header), Qt::CaseInsensitive) == 0;
    });
}

// Where a node stands in its file, as "line L, column C"; empty when the parser did not say.
QString placeOf(const QDomNode& node)
{
    if (node.isNull() || node.lineNumber() < 1)
        return {};
    return QStringLiteral("line %1, column %2").arg(node.lineNumber()).arg(node.columnNumber());
}

// Reads of one service: each names the service, the file and the place in it in its errors.
class ServiceReader {
public:
    // The service element is kept so that an error at a node with no known place can still be
    // placed at the service.
    ServiceReader(const QString& path, std::int32_t index, const QDomElement& service)
        : m_path(path)
        , m_index(index)
        , m_service(service)
    {
    }

    // A missing element fails first with ObjectNotSet, a missing attribute with InvalidUseOfNull
    // placed at the element; an attribute that is present but empty comes back as an empty string.
    QString attribute(const QDomElement& element, const QString& elementName,
                      const QString& name) const
    {
        present(element, elementName);
        if (!element.hasAttribute(name))
            fail(ErrorKind::InvalidUseOfNull,
                 QStringLiteral("<%1> has no attribute \"%2\"").arg(elementName, name), element);
        return element.attribute(name);
    }

    QString text(const QDomElement& element, const QString& elementName) const
    {
        present(element, elementName);
        return element.text();
    }

    // An Error from the conversion is thrown again with its kind kept, its message prefixed with
    // the attribute and element and placed at the element; fail never returns, so no path reaches
    // the end without a value.
    std::int32_t limit(const QDomElement& element, const QString& elementName,
                       const QString& name) const
    {
        const QString value = attribute(element, elementName, name);
        try {
            return toWholeInt32(strictNumber(value));
        } catch (const Error& e) {
            fail(e.kind(),
                 QStringLiteral("attribute \"%1\" of <%2>: %3").arg(name, elementName, e.message()),
                 element);
        }
    }

    // Unlike limit, it converts with leadingNumber, then casts the whole number to ReadMethod as
    // it stands.
    ReadMethod method(const QDomElement& element) const
    {
        const QString value = text(element, QStringLiteral("method"));
        try {
            return ReadMethod(toWholeInt32(leadingNumber(value)));
        } catch (const Error& e) {
            fail(e.kind(), QStringLiteral("<method>: %1").arg(e.message()), element);
        }
    }

    // Set once the name is read: an error before that, such as a missing name, speaks of the
    // service by its number alone.
    void setName(const QString& name) { m_name = name; }

    // At the element named, else at the service element.
    [[noreturn]] void fail(ErrorKind kind, const QString& what, const QDomNode& at = {}) const
    {
        const QString service =
            m_name.isEmpty() ? QStringLiteral("service %1").arg(m_index)
                             : QStringLiteral("service %1 (\"%2\")").arg(m_index).arg(m_name);
        // The place of the failing node when the parser knew one, else the service's, else the
        // message names only the file.
        QString place = placeOf(at);
        if (place.isEmpty())
            place = placeOf(m_service);
        const QString where =
            place.isEmpty() ? m_path : QStringLiteral("%1 at %2").arg(m_path, place);
        throw Error(kind, QStringLiteral("%1 in %2: %3").arg(service, where, what));
    }

private:
    void present(const QDomElement& element, const QString& elementName) const
    {
        if (element.isNull())
            fail(ErrorKind::ObjectNotSet, QStringLiteral("no <%1> element").arg(elementName));
    }

    QString m_path;
    // Counted from 1 across every file read before this one, as readInto passes servicesBefore
    // plus the services read so far.
    std::int32_t m_index;
    QDomElement m_service;
    QString m_name;
};

// The <signals> of a service, each checked so that it can work.
std::vector<ReplySignal> readSignals(const QDomElement& signalsElement, const ServiceReader& read)
{
    struct Kind {
        const char* tag;
        SignalKind kind;
        QStringList units;
    };
    // The units each signal may carry; <error> has none, and since an absent unit reads as an
    // empty string, which no list holds, <wait> and <left> must name one.
    const Kind kinds[] = {
        {"error", SignalKind::Error, {}},
        {"wait", SignalKind::Wait, {QStringLiteral("ms"), QStringLiteral("s")}},
        {"left",
         SignalKind::Left,
         {QStringLiteral("bits"), QStringLiteral("values"), QStringLiteral("requests")}},
    };
    std::vector<ReplySignal> signalList;
    // Text and comments inside <signals> are skipped, unlike inside <collection>, where they stop
    // the reading.
    for (QDomNode node = signalsElement.firstChild(); !node.isNull(); node = node.nextSibling()) {
        if (!node.isElement())
            continue;
        const QDomElement element = node.toElement();
        const QString tag = element.tagName();
        const auto kind = std::find_if(std::begin(kinds), std::end(kinds),
                                       [&](const Kind& k) { return tag == QLatin1String(k.tag); });
        if (kind == std::end(kinds))
            read.fail(ErrorKind::InvalidPropertyValue,
                      QStringLiteral("<signals> holds <%1>; a signal is <error>, <wait> or <left>")
                          .arg(tag),
                      element);
        // An attribute that is given but empty fails here, so afterwards an empty string always
        // means the attribute is absent.
        const auto given = [&](const char* name) {
            const QString attribute = QLatin1String(name);
            if (element.hasAttribute(attribute) && element.attribute(attribute).isEmpty())
                read.fail(ErrorKind::InvalidPropertyValue,
                          QStringLiteral("<%1>: the attribute \"%2\" is empty").arg(tag, attribute),
                          element);
            return element.attribute(attribute);
        };
        ReplySignal signal;
        signal.Kind = kind->kind;
        signal.Marker = given("marker");
        signal.Begin = given("begin");
        signal.End = given("end");
        signal.Header = given("header");
        signal.Unit = element.attribute(QStringLiteral("unit"));
        if (!signal.Header.isEmpty() && (!signal.Begin.isEmpty() || !signal.End.isEmpty()))
            read.fail(ErrorKind::InvalidPropertyValue,
                      QStringLiteral("<%1>: a signal reads a header or the body between "
                                     "markers, not both")
                          .arg(tag),
                      element);
        // Together with the check above, a signal ends up with either a header or a begin marker,
        // never both and never neither.
        if (signal.Header.isEmpty() && signal.Begin.isEmpty())
            read.fail(ErrorKind::InvalidPropertyValue,
                      QStringLiteral("<%1>: a signal needs \"begin\" or \"header\"").arg(tag),
                      element);
        // As a header is refused here, the check above leaves every <error> with both a marker and
        // a begin.
        if (signal.Kind == SignalKind::Error) {
            if (signal.Marker.isEmpty() || !signal.Header.isEmpty())
                read.fail(ErrorKind::InvalidPropertyValue,
                          QStringLiteral("<error>: a refusal is known by its \"marker\" and read "
                                         "from the body after it"),
                          element);
            if (element.hasAttribute(QStringLiteral("unit")))
                read.fail(ErrorKind::InvalidPropertyValue,
                          QStringLiteral("<error>: a refusal has no unit"), element);
        } else {
            if (element.hasAttribute(QStringLiteral("marker")))
                read.fail(ErrorKind::InvalidPropertyValue,
                          QStringLiteral("<%1>: only <error> has a marker").arg(tag), element);
            // Example: <wait begin="x" unit="min"> fails with 'the unit "min" is none of ms, s'.
            if (!kind->units.contains(signal.Unit))
                read.fail(ErrorKind::InvalidPropertyValue,
                          QStringLiteral("<%1>: the unit \"%2\" is none of %3")
                              .arg(tag, signal.Unit, kind->units.join(QStringLiteral(", "))),
                          element);
        }
        signalList.push_back(std::move(signal));
    }
    return signalList;
}

// Reads one service into info, which the caller has already added: a failing service stays
// with what was read.
void readService(const QDomElement& service, const QString& path, std::int32_t index,
                 ServiceInfo& info)
{
    // FirstElement searches the whole subtree, so each of these is the first such element at any
    // depth under the service; a missing one is a null element, which fails only where it is first
    // read.
    const QDomElement request = FirstElement(service, QStringLiteral("request"));
    const QDomElement limits = FirstElement(service, QStringLiteral("limits"));
    const QDomElement reader = FirstElement(service, QStringLiteral("reader"));

    ServiceReader read(path, index, service);

    // Fails naming the missing parent, so a service without <limits> reports "no <limits> element"
    // rather than a complaint about <amount>.
    const auto below = [&](const QDomElement& parent, const QString& parentName,
                           const QString& tag) {
        if (parent.isNull())
            read.fail(ErrorKind::ObjectNotSet, QStringLiteral("no <%1> element").arg(parentName));
        return FirstElement(parent, tag);
    };
    const QString requestTag = QStringLiteral("request");
    const QString limitsTag = QStringLiteral("limits");
    const QString readerTag = QStringLiteral("reader");

    // The service's own tag names it in the message, as readInto takes any element of <collection>
    // as a service.
    info.Name = read.attribute(service, service.tagName(), QStringLiteral("name"));
    read.setName(info.Name);
    info.RequestType = read.attribute(request, requestTag, QStringLiteral("type"));
    // Any value that sameText does not match with "true", an empty one included, reads as false
    // without an error.
    info.Async = sameText(read.attribute(request, requestTag, QStringLiteral("async")), u"true");
    // Interval and timeout are optional, and when absent the fields keep what ServiceInfo starts
    // with; an interval of 0 passes.
    if (request.hasAttribute(QStringLiteral("interval"))) {
        info.Interval = read.limit(request, requestTag, QStringLiteral("interval"));
        if (info.Interval < 0)
            read.fail(ErrorKind::InvalidPropertyValue,
                      QStringLiteral("attribute \"interval\" of <request> is %1; a pause between "
                                     "requests cannot be negative")
                          .arg(info.Interval),
                      request);
    }
    if (request.hasAttribute(QStringLiteral("timeout"))) {
        info.Timeout = read.limit(request, requestTag, QStringLiteral("timeout"));
        if (info.Timeout < 1)
            read.fail(ErrorKind::InvalidPropertyValue,
                      QStringLiteral("attribute \"timeout\" of <request> is %1; a request needs "
                                     "at least a second")
                          .arg(info.Timeout),
                      request);
    }
    info.URL = read.text(request, requestTag);
    // Description and data are required: a service without either fails with "no <description>
    // element" or "no <data> element".
    info.Description = read.text(FirstElement(service, QStringLiteral("description")),
                                 QStringLiteral("description"));
    info.Data = read.text(FirstElement(service, QStringLiteral("data")), QStringLiteral("data"));
    const QString headerTag = QStringLiteral("header");
    // Headers are optional: without <headers> the element is null and the loop runs zero times;
    // only direct <header> children count.
    const QDomElement headers = FirstElement(service, QStringLiteral("headers"));
    for (QDomElement header = headers.firstChildElement(headerTag); !header.isNull();
         header = header.nextSiblingElement(headerTag)) {
        const QString name = read.attribute(header, headerTag, QStringLiteral("name"));
        const QString value = header.text();
        // Either would let the catalogue write a header of its own choosing.
        if (!isHeaderName(name))
            read.fail(
                ErrorKind::InvalidPropertyValue,
                QStringLiteral("<header name=\"%1\">: that is no valid HTTP header name").arg(name),
                header);
        if (isFramingHeader(name))
            read.fail(ErrorKind::InvalidPropertyValue,
                      QStringLiteral("<header name=\"%1\">: only the HTTP client may set that "
                                     "header, which frames the request")
                          .arg(name),
                      header);
        if (value.contains(u'\r') || value.contains(u'\n'))
            read.fail(
                ErrorKind::InvalidPropertyValue,
                QStringLiteral("<header name=\"%1\">: the value holds a line break").arg(name),
                header);
        // An empty value is allowed, and a name given twice gives two entries, kept in file order.
        info.Headers.push_back({name, value});
    }

    const QString amount = QStringLiteral("amount");
    const QString number = QStringLiteral("number");
    const QString min = QStringLiteral("min");
    const QString max = QStringLiteral("max");
    // Max is read before min, so an <amount> lacking both reports the missing "max".
    info.Amount.Max = read.limit(below(limits, limitsTag, amount), amount, max);
    info.Amount.Min = read.limit(below(limits, limitsTag, amount), amount, min);
    info.Number.Max = read.limit(below(limits, limitsTag, number), number, max);
    info.Number.Min = read.limit(below(limits, limitsTag, number), number, min);

    // A missing <reader> reports "no <reader> element", a missing child such as <begin> reports
    // "no <begin> element".
    const auto readerText = [&](const QString& tag) {
        return read.text(below(reader, readerTag, tag), tag);
    };
    info.BeginMark = readerText(QStringLiteral("begin"));
    info.EndMark = readerText(QStringLiteral("end"));
    info.Replace = readerText(QStringLiteral("replace"));
    info.Delimiter = readerText(QStringLiteral("delimiter"));
    info.Method = read.method(below(reader, readerTag, QStringLiteral("method")));
    info.Trim = sameText(readerText(QStringLiteral("trim")), u"true");
    info.Signals = readSignals(FirstElement(service, QStringLiteral("signals")), read);
}

[[noreturn]] void badMix(const QString& path, const QString& name, std::int32_t number,
                         ErrorKind kind, const QString& why)
{
    const QString mix = name.isEmpty() ? QStringLiteral("mix %1").arg(number)
                                       : QStringLiteral("mix \"%1\"").arg(name);
    throw Error(kind, QStringLiteral("%1 in %2: %3").arg(mix, path, why));
}

QString limitsText(LimitRange range)
{
    return QStringLiteral("%1 to %2").arg(range.Min).arg(range.Max);
}

} // namespace

// Resolves each named source of info's mix to its entry in known, writes back its index and
// spelling, and gives the mix the value limits shared by its sources and the batch sizes that all
// of them take. info.Mix must hold a value; the first problem throws through badMix.
void fitMix(ServiceInfo& info, const std::vector<ServiceInfo>& known, const QString& path,
            std::int32_t number)
{
    const auto fail = [&](ErrorKind kind, const QString& why) {
        badMix(path, info.Name, number, kind, why);
    };
    MixInfo& mix = *info.Mix;
    const ServiceInfo* first = nullptr; // the first named source: its limits are the mix's
    for (MixSource& source : mix.Sources) {
        if (source.System)
            continue;
        // The exact match is tried first and the looser sameText match only among services, so a
        // mix is found only by its exact name and is then refused below.
        auto found = std::find_if(known.begin(), known.end(),
                                  [&](const ServiceInfo& s) { return s.Name == source.Name; });
        // A later file replaces a service by its name in any case.
        if (found == known.end())
            found = std::find_if(known.begin(), known.end(), [&](const ServiceInfo& s) {
                return !s.Mix && sameText(s.Name, source.Name);
            });
        if (found == known.end())
            fail(ErrorKind::InvalidPropertyValue,
                 QStringLiteral("source \"%1\" is no service of the catalogue").arg(source.Name));
        if (found->Mix)
            fail(ErrorKind::InvalidPropertyValue,
                 QStringLiteral("source \"%1\" is a mix itself; a mix draws from services only")
                     .arg(source.Name));
        // Positions in known count from 1 in reading order: with 3 earlier entries, the first
        // service of this file sits at offset 3 and gets index 4.
        const auto index = std::int32_t(found - known.begin()) + 1;
        // Duplicates are found by index, so two spellings that resolve to one service are caught;
        // system sources carry 0 and never clash with a named one.
        for (const MixSource& earlier : mix.Sources) {
            if (&earlier == &source)
                break;
            if (earlier.Index == index)
                fail(ErrorKind::InvalidPropertyValue,
                     QStringLiteral("source \"%1\" is named twice").arg(source.Name));
        }
        // The first named source sets the value limits that every other source must equal, and
        // starts the batch range that the others narrow.
        if (!first) {
            first = &*found;
            info.Amount = found->Amount;
        } else {
            if (found->Number != first->Number)
                fail(ErrorKind::InvalidPropertyValue,
                     QStringLiteral("source \"%1\" gives values %2, but \"%3\" gives %4: the "
                                    "sources of a mix must have equal limits")
                         .arg(source.Name, limitsText(found->Number), first->Name,
                              limitsText(first->Number)));
            // Every source must take the batch: the largest smallest, the smallest largest.
            info.Amount = {std::max(info.Amount.Min, found->Amount.Min),
                           std::min(info.Amount.Max, found->Amount.Max)};
        }
        // The catalogue's spelling replaces the one the mix wrote, and the default description
        // built later uses it.
        source.Index = index;
        source.Name = found->Name;
    }
    if (mix.Sources.empty())
        fail(ErrorKind::InvalidPropertyValue, QStringLiteral("it has no source"));
    if (!first)
        fail(ErrorKind::InvalidPropertyValue,
             QStringLiteral("it names no service, only the machine's generator, so nothing gives "
                            "its value limits"));
    // The value range taken over from the sources must hold at least one number: min 10 with max 5
    // fails.
    if (first->Number.Min > first->Number.Max)
        fail(
            ErrorKind::InvalidPropertyValue,
            QStringLiteral("its sources' values %1 hold no number").arg(limitsText(first->Number)));
    // Example: sources allowing 1 to 100 and 200 to 500 narrow to 200 to 100, which is empty and
    // fails; a range that ends below 1, such as 0 to 0, fails too.
    if (info.Amount.Min > info.Amount.Max || info.Amount.Max < 1)
        fail(ErrorKind::InvalidPropertyValue,
             QStringLiteral("no batch size suits all its sources (together they allow %1)")
                 .arg(limitsText(info.Amount)));
    info.Number = first->Number;
}

namespace {

// A mix's description when the catalogue gives none: what it draws from.
QString sourcesDescription(const MixInfo& mix)
{
    // Example: the sources "A", the machine's generator and "B" give "A, this machine's generator
    // and B"; a single source gives its name alone.
    QStringList names;
    for (const MixSource& source : mix.Sources)
        names << (source.System ? QStringLiteral("this machine's generator") : source.Name);
    const QString list = names.size() < 2
                             ? names.join(QString())
                             : names.mid(0, names.size() - 1).join(QStringLiteral(", ")) +
                                   QStringLiteral(" and ") + names.back();
    return mix.Mode == MixMode::All
               ? QStringLiteral("Combines %1: good while any one of them is.").arg(list)
               : QStringLiteral("The first to answer of %1.").arg(list);
}

// Reads one <mix> against the entries before it (earlier files, then this file's services
// and mixes), and checks that it can be drawn from. A mix that fails is not added: half a
// mix would draw from fewer sources than it names.
ServiceInfo readMix(const QDomElement& element, const QString& path, std::int32_t number,
                    const std::vector<ServiceInfo>& known)
{
    // Read before the checks so that fail can name the mix; without the attribute it is empty and
    // the message uses the mix's number.
    const QString name = element.attribute(QStringLiteral("name"));
    const auto fail = [&](ErrorKind kind, const QString& why) {
        badMix(path, name, number, kind, why);
    };
    if (!element.hasAttribute(QStringLiteral("name")))
        fail(ErrorKind::InvalidUseOfNull, QStringLiteral("<mix> has no attribute \"name\""));
    if (!element.hasAttribute(QStringLiteral("mode")))
        fail(ErrorKind::InvalidUseOfNull, QStringLiteral("<mix> has no attribute \"mode\""));

    ServiceInfo info;
    info.Name = name;
    MixInfo mix;
    const QString mode = element.attribute(QStringLiteral("mode"));
    if (mode == u"all")
        mix.Mode = MixMode::All;
    else if (mode == u"first")
        mix.Mode = MixMode::First;
    else
        fail(ErrorKind::InvalidPropertyValue,
             QStringLiteral("mode \"%1\" is neither \"all\" nor \"first\"").arg(mode));

    // An exact, case-sensitive match against earlier files' entries and this file's services and
    // mixes; the service number in the message counts from 1, as fitMix's indexes do.
    for (std::size_t i = 0; i < known.size(); ++i)
        if (known[i].Name == name)
            fail(ErrorKind::InvalidPropertyValue,
                 known[i].Mix ? QStringLiteral("an earlier mix has that name")
                              : QStringLiteral("service %1 has that name: a mix needs a name "
                                               "of its own")
                                    .arg(i + 1));

    // Only child elements are visited; any that is not <source>, such as <description>, is passed
    // over here.
    for (QDomElement source = element.firstChildElement(); !source.isNull();
         source = source.nextSiblingElement()) {
        if (source.tagName() != u"source")
            continue;
        if (source.hasAttribute(QStringLiteral("system"))) {
            if (!sameText(source.attribute(QStringLiteral("system")), u"true"))
                fail(ErrorKind::InvalidPropertyValue,
                     QStringLiteral("<source system=\"%1\">: only \"true\" names the machine's "
                                    "generator")
                         .arg(source.attribute(QStringLiteral("system"))));
            mix.Sources.push_back({true, QString(), 0});
            continue;
        }
        // The name is trimmed, so line breaks and indentation around it do not matter; an empty
        // name fails in fitMix as no service of the catalogue.
        mix.Sources.push_back({false, source.text().trimmed(), 0});
    }
    info.Mix = std::move(mix);
    fitMix(info, known, path, number);

    const QDomElement description = element.firstChildElement(QStringLiteral("description"));
    // Built after fitMix, so the default text names the sources as the catalogue spells them.
    info.Description = description.isNull() ? sourcesDescription(*info.Mix) : description.text();
    return info;
}

// Reads the first <mixes> anywhere in the document, once all of the file's services are in
// reading; each mix goes into both known and reading.services, so later mixes see its name.
void readMixes(CatalogueReading& reading, const QDomDocument& document, const QString& sXMLPath,
               const std::vector<ServiceInfo>* earlier)
{
    const QDomElement mixes = FirstElement(document, QStringLiteral("mixes"));
    if (mixes.isNull())
        return;
    std::vector<ServiceInfo> known = earlier ? *earlier : std::vector<ServiceInfo>();
    known.insert(known.end(), reading.services.begin(), reading.services.end());
    std::int32_t number = 0;
    for (QDomNode node = mixes.firstChild(); !node.isNull(); node = node.nextSibling()) {
        // Comments and processing instructions are passed over here, unlike in <collection>; every
        // other node is counted, so number is the 1-based position used for unnamed mixes.
        if (node.isComment() || node.isProcessingInstruction())
            continue;
        ++number;
        if (!node.isElement() || node.toElement().tagName() != u"mix")
            throw Error(ErrorKind::TypeMismatch,
                        QStringLiteral("the service catalogue %1: <mixes> holds %2 (line %3) "
                                       "where a <mix> belongs")
                            .arg(sXMLPath)
                            .arg(node.isElement()
                                     ? QStringLiteral("<%1>").arg(node.toElement().tagName())
                                     : nodeKind(node))
                            .arg(node.lineNumber()));
        checkedAdd(std::int32_t(known.size()), 1);
        // A mix that throws reaches neither list, while the mixes before it stay in reading.
        known.push_back(readMix(node.toElement(), sXMLPath, number, known));
        reading.services.push_back(known.back());
    }
}

void readInto(CatalogueReading& reading, const QString& sXMLPath, std::int32_t servicesBefore,
              const std::vector<ServiceInfo>* earlier)
{
    // The size and shape checks run before the parser, and their errors reach readCatalogue's
    // catch like any other.
    const QByteArray data = readGuardedCatalogue(sXMLPath);

    QDomDocument document;
    QString parserError;
    int line = 0;
    int column = 0;
    // An encoding error in a file meant as UTF-8 is reported at its own byte; for other encodings,
    // or when the bytes are valid UTF-8, the parser's place and complaint are given.
    if (!document.setContent(data, &parserError, &line, &column)) {
        // The parser places an encoding error where its decoder stood, often far off.
        if (meantAsUtf8(data))
            if (const QString place = invalidUtf8Place(data); !place.isEmpty())
                unreadable(sXMLPath, QStringLiteral("it is not valid UTF-8: %1 is no part of a "
                                                    "UTF-8 character")
                                         .arg(place));
        unreadable(sXMLPath, QStringLiteral("it is not well-formed XML at line %1, column %2: %3")
                                 .arg(line)
                                 .arg(column)
                                 .arg(parserComplaint(parserError)));
    }

    // The first <collection> at any depth counts, not only a child of the root.
    const QDomElement collection = FirstElement(document, QStringLiteral("collection"));
    if (collection.isNull())
        throw Error(
            ErrorKind::ObjectNotSet,
            QStringLiteral("the service catalogue %1 has no <collection> element").arg(sXMLPath));

    for (QDomNode node = collection.firstChild(); !node.isNull(); node = node.nextSibling()) {
        // Any non-element child stops the reading; the count names the last service read, so a
        // comment after two services of a file read after 5 others says "after service 7".
        if (!node.isElement())
            throw Error(ErrorKind::TypeMismatch,
                        QStringLiteral("the service catalogue %1: after service %2, <collection> "
                                       "holds %3 (%4) where a service element belongs")
                            .arg(sXMLPath)
                            .arg(servicesBefore + std::int32_t(reading.services.size()))
                            .arg(nodeKind(node), placeOf(node)));
        // Counted before its fields are read: a failing service stays with what was read.
        const std::int32_t index =
            checkedAdd(servicesBefore, checkedAdd(std::int32_t(reading.services.size()), 1));
        // The record is added before its fields are read, and stoppedInService stays true if
        // readService throws, so the caller can tell that the last entry is incomplete.
        reading.services.emplace_back();
        reading.stoppedInService = true;
        readService(node.toElement(), sXMLPath, index, reading.services.back());
        reading.stoppedInService = false;
    }
    // Mixes are read only once every service of the file has been read, so they can draw on all of
    // them.
    readMixes(reading, document, sXMLPath, earlier);
}

} // namespace

// Searches parent's descendants depth first in document order, never parent itself, and returns a
// null element when none matches.
QDomElement FirstElement(const QDomNode& parent, const QString& tagName)
{
    // Iterative pre-order walk: stops at the first match and never recurses.
    QDomNode node = parent.firstChild();
    while (!node.isNull()) {
        if (node.isElement() && node.nodeName() == tagName)
            return node.toElement();
        if (node.hasChildNodes()) {
            node = node.firstChild();
            continue;
        }
        // Climbs out of finished subtrees; meeting parent ends the walk, so it never strays into
        // parent's siblings.
        while (!node.isNull() && node.nextSibling().isNull()) {
            node = node.parentNode();
            if (node == parent)
                return {};
        }
        if (!node.isNull())
            node = node.nextSibling();
    }
    return {};
}

// Without earlier entries, mixes may draw only on this file's services. An Error is kept in
// reading.error, with everything read before it, rather than thrown.
CatalogueReading readCatalogue(const QString& path, std::int32_t servicesBefore)
{
    CatalogueReading reading;
    try {
        readInto(reading, path, servicesBefore, nullptr);
    } catch (const Error& e) {
        reading.error = e;
    }
    return reading;
}

// With earlier entries, mixes may draw on them and their names are taken; numbering continues
// after them unless servicesBefore says otherwise, so after 12 earlier entries the first service
// here is service 13.
CatalogueReading readCatalogue(const QString& path, const std::vector<ServiceInfo>& earlier,
                               std::optional<std::int32_t> servicesBefore)
{
    CatalogueReading reading;
    try {
        readInto(reading, path, servicesBefore.value_or(std::int32_t(earlier.size())), &earlier);
    } catch (const Error& e) {
        reading.error = e;
    }
    return reading;
}

} // namespace quenlar
