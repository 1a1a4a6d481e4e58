// SPDX-License-Identifier: GPL-3.0-or-later
// The service catalogue: reading Services.xml into service records.
#include "random_source/CatalogueReader.h"

#include "random_source/CatalogueGuard.h"
#include "random_source/Conversions.h"
#include "random_source/TextCompare.h"

#include <QDomDocument>
#include <QStringConverter>
#include <QXmlStreamReader>

#include <algorithm>

namespace quenlar {

namespace {

[[noreturn]] void unreadable(const QString& path, const QString& why)
{
    throw Error(ErrorKind::ObjectNotSet,
                QStringLiteral("the service catalogue %1 cannot be read: %2").arg(path, why));
}

// Where the first byte lies that no UTF-8 character can hold, as "line L, column C"
// (columns count characters); empty when the text is valid UTF-8.
QString invalidUtf8Place(const QByteArray& data)
{
    const auto byte = [&](qsizetype i) { return i < data.size() ? quint8(data[i]) : 0; };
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
            const qsizetype column =
                QString::fromUtf8(data.mid(lineStart, i - lineStart)).toUcs4().size() + 1;
            return QStringLiteral("the byte 0x%1 at line %2, column %3")
                .arg(QString::number(b, 16).toUpper().rightJustified(2, u'0'))
                .arg(line)
                .arg(column);
        }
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
    if (const auto found = QStringConverter::encodingForData(data, u'<'))
        return *found == QStringConverter::Utf8;
    QXmlStreamReader declaration(data);
    declaration.readNext();
    const QStringView name = declaration.documentEncoding();
    return name.isEmpty() || name.compare(u"utf-8", Qt::CaseInsensitive) == 0 ||
           name.compare(u"utf8", Qt::CaseInsensitive) == 0;
}

// The parser's complaint as the end of a sentence: "unexpected end of file".
QString parserComplaint(QString text)
{
    text = text.trimmed();
    while (text.endsWith(u'.'))
        text.chop(1);
    if (!text.isEmpty() && !(text.size() > 1 && text[1].isUpper()))
        text[0] = text[0].toLower();
    return text;
}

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
    static const char* const framing[] = {
        "Content-Length", "Transfer-Encoding", "Host", "Connection", "Expect", "Upgrade", "TE",
        "Trailer",        "Keep-Alive"};
    return std::any_of(std::begin(framing), std::end(framing), [&](const char* header) {
        return name.compare(QLatin1String(header), Qt::CaseInsensitive) == 0;
    });
}

// Reads of one service: each names the service and the file in its errors.
class ServiceReader {
public:
    ServiceReader(const QString& path, std::int32_t index)
        : m_path(path)
        , m_index(index)
    {
    }

    QString attribute(const QDomElement& element, const QString& elementName,
                      const QString& name) const
    {
        present(element, elementName);
        if (!element.hasAttribute(name))
            fail(ErrorKind::InvalidUseOfNull,
                 QStringLiteral("<%1> has no attribute \"%2\"").arg(elementName, name));
        return element.attribute(name);
    }

    QString text(const QDomElement& element, const QString& elementName) const
    {
        present(element, elementName);
        return element.text();
    }

    std::int32_t limit(const QDomElement& element, const QString& elementName,
                       const QString& name) const
    {
        const QString value = attribute(element, elementName, name);
        try {
            return toWholeInt32(strictNumber(value));
        } catch (const Error& e) {
            fail(
                e.kind(),
                QStringLiteral("attribute \"%1\" of <%2>: %3").arg(name, elementName, e.message()));
        }
    }

    ReadMethod method(const QDomElement& element) const
    {
        const QString value = text(element, QStringLiteral("method"));
        try {
            return ReadMethod(toWholeInt32(leadingNumber(value)));
        } catch (const Error& e) {
            fail(e.kind(), QStringLiteral("<method>: %1").arg(e.message()));
        }
    }

    void setName(const QString& name) { m_name = name; }

    [[noreturn]] void fail(ErrorKind kind, const QString& what) const
    {
        const QString service =
            m_name.isEmpty() ? QStringLiteral("service %1").arg(m_index)
                             : QStringLiteral("service %1 (\"%2\")").arg(m_index).arg(m_name);
        throw Error(kind, QStringLiteral("%1 in %2: %3").arg(service, m_path, what));
    }

private:
    void present(const QDomElement& element, const QString& elementName) const
    {
        if (element.isNull())
            fail(ErrorKind::ObjectNotSet, QStringLiteral("no <%1> element").arg(elementName));
    }

    QString m_path;
    std::int32_t m_index;
    QString m_name;
};

// Reads one service into info, which the caller has already added: a failing service stays
// with what was read.
void readService(const QDomElement& service, const QString& path, std::int32_t index,
                 ServiceInfo& info)
{
    const QDomElement request = FirstElement(service, QStringLiteral("request"));
    const QDomElement limits = FirstElement(service, QStringLiteral("limits"));
    const QDomElement reader = FirstElement(service, QStringLiteral("reader"));

    ServiceReader read(path, index);

    const auto below = [&](const QDomElement& parent, const QString& parentName,
                           const QString& tag) {
        if (parent.isNull())
            read.fail(ErrorKind::ObjectNotSet, QStringLiteral("no <%1> element").arg(parentName));
        return FirstElement(parent, tag);
    };
    const QString requestTag = QStringLiteral("request");
    const QString limitsTag = QStringLiteral("limits");
    const QString readerTag = QStringLiteral("reader");

    info.Name = read.attribute(service, service.tagName(), QStringLiteral("name"));
    read.setName(info.Name);
    info.RequestType = read.attribute(request, requestTag, QStringLiteral("type"));
    info.Async = sameText(read.attribute(request, requestTag, QStringLiteral("async")), u"true");
    if (request.hasAttribute(QStringLiteral("interval"))) {
        info.Interval = read.limit(request, requestTag, QStringLiteral("interval"));
        if (info.Interval < 0)
            read.fail(ErrorKind::InvalidPropertyValue,
                      QStringLiteral("attribute \"interval\" of <request> is %1; a pause between "
                                     "requests cannot be negative")
                          .arg(info.Interval));
    }
    if (request.hasAttribute(QStringLiteral("timeout"))) {
        info.Timeout = read.limit(request, requestTag, QStringLiteral("timeout"));
        if (info.Timeout < 1)
            read.fail(ErrorKind::InvalidPropertyValue,
                      QStringLiteral("attribute \"timeout\" of <request> is %1; a request needs "
                                     "at least a second")
                          .arg(info.Timeout));
    }
    info.URL = read.text(request, requestTag);
    info.Description = read.text(FirstElement(service, QStringLiteral("description")),
                                 QStringLiteral("description"));
    info.Data = read.text(FirstElement(service, QStringLiteral("data")), QStringLiteral("data"));
    const QString headerTag = QStringLiteral("header");
    const QDomElement headers = FirstElement(service, QStringLiteral("headers"));
    for (QDomElement header = headers.firstChildElement(headerTag); !header.isNull();
         header = header.nextSiblingElement(headerTag)) {
        const QString name = read.attribute(header, headerTag, QStringLiteral("name"));
        const QString value = header.text();
        // Either would let the catalogue write a header of its own choosing.
        if (!isHeaderName(name))
            read.fail(ErrorKind::InvalidPropertyValue,
                      QStringLiteral("<header name=\"%1\">: that is no valid HTTP header name")
                          .arg(name));
        if (isFramingHeader(name))
            read.fail(ErrorKind::InvalidPropertyValue,
                      QStringLiteral("<header name=\"%1\">: only the HTTP client may set that "
                                     "header, which frames the request")
                          .arg(name));
        if (value.contains(u'\r') || value.contains(u'\n'))
            read.fail(
                ErrorKind::InvalidPropertyValue,
                QStringLiteral("<header name=\"%1\">: the value holds a line break").arg(name));
        info.Headers.push_back({name, value});
    }

    const QString amount = QStringLiteral("amount");
    const QString number = QStringLiteral("number");
    const QString min = QStringLiteral("min");
    const QString max = QStringLiteral("max");
    info.Amount.Max = read.limit(below(limits, limitsTag, amount), amount, max);
    info.Amount.Min = read.limit(below(limits, limitsTag, amount), amount, min);
    info.Number.Max = read.limit(below(limits, limitsTag, number), number, max);
    info.Number.Min = read.limit(below(limits, limitsTag, number), number, min);

    const auto readerText = [&](const QString& tag) {
        return read.text(below(reader, readerTag, tag), tag);
    };
    info.BeginMark = readerText(QStringLiteral("begin"));
    info.EndMark = readerText(QStringLiteral("end"));
    info.Replace = readerText(QStringLiteral("replace"));
    info.Delimiter = readerText(QStringLiteral("delimiter"));
    info.Method = read.method(below(reader, readerTag, QStringLiteral("method")));
    info.Trim = sameText(readerText(QStringLiteral("trim")), u"true");
}

void readInto(CatalogueReading& reading, const QString& sXMLPath, std::int32_t servicesBefore)
{
    const QByteArray data = readGuardedCatalogue(sXMLPath);

    QDomDocument document;
    QString parserError;
    int line = 0;
    int column = 0;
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

    const QDomElement collection = FirstElement(document, QStringLiteral("collection"));
    if (collection.isNull())
        throw Error(
            ErrorKind::ObjectNotSet,
            QStringLiteral("the service catalogue %1 has no <collection> element").arg(sXMLPath));

    for (QDomNode node = collection.firstChild(); !node.isNull(); node = node.nextSibling()) {
        if (!node.isElement())
            throw Error(ErrorKind::TypeMismatch,
                        QStringLiteral("the service catalogue %1: after service %2, <collection> "
                                       "holds %3 (line %4) where a service element belongs")
                            .arg(sXMLPath)
                            .arg(servicesBefore + std::int32_t(reading.services.size()))
                            .arg(nodeKind(node))
                            .arg(node.lineNumber()));
        // Counted before its fields are read: a failing service stays with what was read.
        const std::int32_t index =
            checkedAdd(servicesBefore, checkedAdd(std::int32_t(reading.services.size()), 1));
        reading.services.emplace_back();
        readService(node.toElement(), sXMLPath, index, reading.services.back());
    }
}

} // namespace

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

CatalogueReading readCatalogue(const QString& path, std::int32_t servicesBefore)
{
    CatalogueReading reading;
    try {
        readInto(reading, path, servicesBefore);
    } catch (const Error& e) {
        reading.error = e;
    }
    return reading;
}

} // namespace quenlar
