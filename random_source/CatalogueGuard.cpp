// SPDX-License-Identifier: GPL-3.0-or-later
// The guard against hostile catalogue files: limits checked before the DOM parser runs.
#include "random_source/CatalogueGuard.h"

#include "random_source/Error.h"

#include <QFile>
#include <QHash>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include <algorithm>
#include <vector>

namespace quenlar {

namespace {

// Far above any real catalogue, but low enough that a hostile file cannot make the DOM
// take minutes (deep nesting and many attributes on one tag are quadratic) or gigabytes
// (entities that expand to text or to elements).
constexpr qint64 MaxCatalogueBytes = 4 * 1024 * 1024;
constexpr int MaxCatalogueDepth = 256;
constexpr qint64 MaxCatalogueTextChars = 1024 * 1024;
constexpr qsizetype MaxTagAttributes = 256;

[[noreturn]] void unreadable(const QString& path, const QString& why)
{
    throw Error(ErrorKind::ObjectNotSet,
                QStringLiteral("the service catalogue %1 cannot be read: %2").arg(path, why));
}

// Calls found(name) for every reference "&name;" in text, in one pass, until it returns
// false.
template <typename Found> void forEachReference(QStringView text, Found found)
{
    const qsizetype length = text.size();
    qsizetype at = text.indexOf(u'&');
    while (at >= 0) {
        qsizetype end = at + 1;
        while (end < length && text[end] != u';' && text[end] != u'&')
            ++end;
        if (end == length)
            return;
        if (text[end] == u'&') {
            at = end;
            continue;
        }
        if (!found(text.sliced(at + 1, end - at - 1)))
            return;
        at = text.indexOf(u'&', end + 1);
    }
}

// The sizes the declared entities expand to, each worked out once.
class EntitySizes {
public:
    EntitySizes(const QXmlStreamEntityDeclarations& entities, const QString& path)
        : m_path(path)
    {
        for (const auto& e : entities)
            if (!m_values.contains(e.name()))
                m_values.insert(e.name(), e.value()); // the first declaration counts
    }

    // 0 for a name that is not declared; capped just above the limit.
    qint64 of(QStringView name, int depth)
    {
        if (depth > 16)
            unreadable(m_path, QStringLiteral("its entities refer to each other too deeply"));
        const auto value = m_values.constFind(name);
        if (value == m_values.constEnd())
            return 0;
        if (const auto known = m_sizes.constFind(name); known != m_sizes.constEnd())
            return *known;
        qint64 size = value->size();
        forEachReference(*value, [&](QStringView inner) {
            size += of(inner, depth + 1);
            return size <= MaxCatalogueTextChars;
        });
        size = std::min(size, MaxCatalogueTextChars + 1);
        m_sizes.insert(name, size);
        return size;
    }

private:
    QString m_path;
    QHash<QStringView, QStringView> m_values;
    QHash<QStringView, qint64> m_sizes;
};

bool isXmlSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

// The texts the checks read: the document as the XML reader decodes it (a byte order
// mark or '<' in UTF-16 or UTF-32 decides, then the declared encoding, else UTF-8) and,
// should that differ, the bytes read as UTF-8. Read as bytes, a UTF-16 file would hide
// everything from them.
std::vector<QString> textsToCheck(const QByteArray& data)
{
    QStringDecoder decoder;
    if (const auto found = QStringConverter::encodingForData(data, u'<')) {
        decoder = QStringDecoder(*found);
    } else {
        QXmlStreamReader declaration(data);
        declaration.readNext();
        const QByteArray name = declaration.documentEncoding().toLatin1();
        if (!name.isEmpty())
            decoder = QStringDecoder(name.constData());
        if (!decoder.isValid())
            decoder = QStringDecoder(QStringDecoder::Utf8);
    }
    std::vector<QString> texts{decoder.decode(data)};
    if (QString utf8 = QString::fromUtf8(data); utf8 != texts.front())
        texts.push_back(std::move(utf8));
    return texts;
}

// Attribute-list declarations add their defaults to every element they name, and the
// reader's time on them grows with the square of their number; parameter entities could
// write such declarations out of character references that no scan of the text sees.
// A catalogue has no use for either.
bool declaresAttributesOrParameterEntities(QStringView text)
{
    if (text.contains(u"<!ATTLIST"))
        return true;
    const QStringView entity = u"<!ENTITY";
    for (qsizetype at = text.indexOf(entity); at >= 0; at = text.indexOf(entity, at + 1)) {
        qsizetype next = at + entity.size();
        while (next < text.size() && isXmlSpace(text[next]))
            ++next;
        if (next < text.size() && text[next] == u'%')
            return true;
    }
    return false;
}

// The most attributes any tag written in the text can have, counted from above: every
// "=" before a quote counts, and as no attribute value holds a "<", all attributes of a
// tag lie between its "<" and the next one. The reader compares each attribute of a tag
// with all the others.
qsizetype mostTagAttributes(QStringView text)
{
    const qsizetype length = text.size();
    qsizetype most = 0;
    qsizetype count = 0;
    for (qsizetype at = 0; at < length; ++at) {
        if (text[at] == u'<') {
            count = 0;
        } else if (text[at] == u'=') {
            qsizetype next = at + 1;
            while (next < length && isXmlSpace(text[next]))
                ++next;
            if (next < length && (text[next] == u'"' || text[next] == u'\''))
                most = std::max(most, ++count);
        }
    }
    return most;
}

// The text that the declared entities of a document expand to, estimated from above:
// every reference written anywhere counts with the full expansion of its entity.
qint64 entityExpansion(const std::vector<QString>& texts,
                       const QXmlStreamEntityDeclarations& entities, const QString& path)
{
    EntitySizes sizes(entities, path);
    for (const auto& e : entities)
        sizes.of(e.name(), 0); // every declaration is checked, used or not
    qint64 largest = 0;
    for (const QString& text : texts) {
        qint64 total = 0;
        forEachReference(text, [&](QStringView name) {
            total += sizes.of(name, 0);
            return total <= MaxCatalogueTextChars;
        });
        largest = std::max(largest, total);
    }
    return largest;
}

} // namespace

void checkCatalogueShape(const QByteArray& data, const QString& path)
{
    const std::vector<QString> texts = textsToCheck(data);
    for (const QString& text : texts) {
        if (declaresAttributesOrParameterEntities(text))
            unreadable(path, QStringLiteral("it declares attribute lists or parameter entities"));
        if (mostTagAttributes(text) > MaxTagAttributes)
            unreadable(path,
                       QStringLiteral("a tag has more than %1 attributes").arg(MaxTagAttributes));
    }

    QXmlStreamReader xml(data);
    // As the DOM parser reads it: with namespace processing on, an undeclared prefix
    // would end this check early while the DOM parser goes on.
    xml.setNamespaceProcessing(false);
    int depth = 0;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::DTD:
            if (entityExpansion(texts, xml.entityDeclarations(), path) > MaxCatalogueTextChars)
                unreadable(path, QStringLiteral("its entities expand to more than %1 characters")
                                     .arg(MaxCatalogueTextChars));
            break;
        case QXmlStreamReader::StartElement:
            if (++depth > MaxCatalogueDepth)
                unreadable(path, QStringLiteral("elements are nested more than %1 deep (line %2)")
                                     .arg(MaxCatalogueDepth)
                                     .arg(xml.lineNumber()));
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        default:
            break;
        }
    }
    // Syntax errors are left to the DOM parser, which reports them with their place.
}

QByteArray readGuardedCatalogue(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        unreadable(path, file.errorString());
    if (file.size() > MaxCatalogueBytes)
        unreadable(path, QStringLiteral("it is larger than %1 bytes").arg(MaxCatalogueBytes));
    // Read in steps: one read of the limit would allocate the limit for every small file,
    // and the size is no bound for files that grow or report none.
    QByteArray data;
    while (data.size() <= MaxCatalogueBytes) {
        const QByteArray chunk =
            file.read(std::min<qint64>(64 * 1024, MaxCatalogueBytes + 1 - data.size()));
        if (chunk.isEmpty())
            break;
        data += chunk;
    }
    if (data.size() > MaxCatalogueBytes)
        unreadable(path, QStringLiteral("it is larger than %1 bytes").arg(MaxCatalogueBytes));
    checkCatalogueShape(data, path);
    return data;
}

} // namespace quenlar
