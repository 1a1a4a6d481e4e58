#include "random_source/TextCompare.h"

namespace quenlar {

bool needsCaseFolding(QStringView text)
{
    for (QChar c : text) {
        if (c.unicode() < 0x80) {
            if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'))
                return true;
            continue;
        }
        if (c.isSurrogate() || c.isLetter() || c.toCaseFolded() != c || c.toUpper() != c ||
            c.toLower() != c)
            return true;
    }
    return false;
}

bool sameText(QStringView a, QStringView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

qsizetype findText(QStringView haystack, QStringView needle, qsizetype from)
{
    if (from < 0 || from > haystack.size())
        return -1;
    if (needle.isEmpty())
        return from;
    const auto cs = needsCaseFolding(needle) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    if (needle.size() == 1)
        return haystack.indexOf(needle[0], from, cs);
    return haystack.indexOf(needle, from, cs);
}

void replaceText(QString& text, QStringView find, QStringView replacement)
{
    if (find.isEmpty())
        return;
    qsizetype at = findText(text, find, 0);
    if (at < 0)
        return;
    QString out;
    out.reserve(text.size());
    qsizetype done = 0;
    while (at >= 0) {
        out.append(QStringView(text).mid(done, at - done));
        out.append(replacement);
        done = at + find.size();
        at = findText(text, find, done);
    }
    out.append(QStringView(text).mid(done));
    text = std::move(out);
}

std::vector<TextPiece> splitText(QStringView text, QStringView delimiter)
{
    std::vector<TextPiece> pieces;
    if (text.isEmpty())
        return pieces;
    if (delimiter.isEmpty()) {
        pieces.push_back({0, text.size()});
        return pieces;
    }
    const bool fold = needsCaseFolding(delimiter);
    const auto cs = fold ? Qt::CaseInsensitive : Qt::CaseSensitive;
    const bool single = delimiter.size() == 1;
    qsizetype start = 0;
    for (;;) {
        const qsizetype at =
            single ? text.indexOf(delimiter[0], start, cs) : text.indexOf(delimiter, start, cs);
        if (at < 0)
            break;
        pieces.push_back({start, at - start});
        start = at + delimiter.size();
    }
    pieces.push_back({start, text.size() - start});
    return pieces;
}

} // namespace quenlar
