// SPDX-License-Identifier: GPL-3.0-or-later
#include "random_source/SecretForms.h"

#include "random_source/Excerpt.h"

#include <QByteArray>
#include <QChar>
#include <QList>

#include <algorithm>
#include <unordered_map>

namespace quenlar {

namespace {

enum class HexCase { Upper, Lower };

QString hex(uint value, int width, HexCase letters)
{
    // QString::number gives lowercase digits and rightJustified only pads, so a wider value is
    // never cut: hex(0xE9, 4, Lower) is "00e9" and hex(0x1F600, 1, Lower) is "1f600".
    const QString digits = QString::number(value, 16).rightJustified(width, u'0');
    return letters == HexCase::Upper ? digits.toUpper() : digits;
}

// An empty result means the character has no short escape; echoedForms drops these empties before
// returning.
QString jsonShortEscape(char32_t c)
{
    switch (c) {
    case u'"':
        return QStringLiteral("\\\"");
    case u'\\':
        return QStringLiteral("\\\\");
    case u'/':
        return QStringLiteral("\\/");
    case u'\b':
        return QStringLiteral("\\b");
    case u'\f':
        return QStringLiteral("\\f");
    case u'\n':
        return QStringLiteral("\\n");
    case u'\r':
        return QStringLiteral("\\r");
    case u'\t':
        return QStringLiteral("\\t");
    default:
        return {};
    }
}

// Only these five characters get a named reference; any other returns empty and is covered by the
// numeric references instead.
QString htmlNamedReference(char32_t c)
{
    switch (c) {
    case u'&':
        return QStringLiteral("&amp;");
    case u'<':
        return QStringLiteral("&lt;");
    case u'>':
        return QStringLiteral("&gt;");
    case u'"':
        return QStringLiteral("&quot;");
    case u'\'':
        return QStringLiteral("&apos;");
    default:
        return {};
    }
}

// The ways a service may send the character back.
QStringList echoedForms(char32_t c)
{
    const QString text = QString::fromUcs4(&c, 1);
    const QByteArray utf8 = text.toUtf8();
    // The decimal reference uses the code point, e.g. 'é' (233) gives "&#233;".
    QStringList forms{text, jsonShortEscape(c), htmlNamedReference(c),
                      QStringLiteral("&#%1;").arg(uint(c))};
    // Each case adds three forms; where the hex digits hold no letters, both cases give the same
    // text, and shownForms removes the duplicates.
    for (const HexCase letters : {HexCase::Upper, HexCase::Lower}) {
        QString unicode;
        for (const QChar unit : text)
            unicode += QStringLiteral("\\u") + hex(unit.unicode(), 4, letters);
        QString percent;
        // One escape per UTF-8 byte, e.g. 'é' gives "%C3%A9" and "%c3%a9".
        for (const char byte : utf8)
            percent += u'%' + hex(static_cast<unsigned char>(byte), 2, letters);
        // Width 1 means no padding, e.g. '/' (0x2F) gives "&#x2f;" and "&#x2F;".
        forms << unicode << percent << QStringLiteral("&#x%1;").arg(hex(c, 1, letters));
    }
    if (c == u' ')
        forms << QStringLiteral("+");   // a form's field
    // For an ASCII character this equals text; it differs only where UTF-8 needs more than one
    // byte.
    forms << QString::fromLatin1(utf8); // a header's bytes, which are read as Latin-1
    // Removes the misses of jsonShortEscape and htmlNamedReference, so every form is non-empty and
    // form.front() in the constructor is valid.
    forms.removeAll(QString());
    return forms;
}

// A text escaped with backslashes, as a message quotes a text on one line.
QString backslashEscaped(QStringView text, HexCase letters)
{
    // Works unit by unit, so non-ASCII units pass through unchanged; other control units and DEL
    // become two hex digits, e.g. 0x1B gives "\x1b" or "\x1B".
    QString out;
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'\\':
            out += QStringLiteral("\\\\");
            break;
        case u'"':
            out += QStringLiteral("\\\"");
            break;
        case u'\n':
            out += QStringLiteral("\\n");
            break;
        case u'\r':
            out += QStringLiteral("\\r");
            break;
        case u'\t':
            out += QStringLiteral("\\t");
            break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x7F)
                out += QStringLiteral("\\x") + hex(c.unicode(), 2, letters);
            else
                out += c;
        }
    }
    return out;
}

// The ways a message may show the character, whatever the service made of it.
QStringList shownForms(char32_t c)
{
    QStringList forms;
    // Each echoed form is also given as the message would quote it; escapedExcerpt gets the form's
    // own length as its limit.
    for (const QString& echoed : echoedForms(c))
        forms << echoed << escapedExcerpt(QStringView(echoed), echoed.size())
              << backslashEscaped(echoed, HexCase::Lower)
              << backslashEscaped(echoed, HexCase::Upper);
    // Many of these coincide; for 'a', every escaping of "a" is "a" itself. Removing them keeps
    // after() from trying the same form twice.
    forms.removeDuplicates();
    return forms;
}

// Different forms can end at the same position; merging these keeps the number of positions that
// after() carries forward from growing.
void sortUnique(std::vector<qsizetype>& positions)
{
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
}

} // namespace

// Each non-blank character becomes its own unit, and a run of adjacent blanks shares one unit,
// e.g. "ab  c" gives a, b, [two spaces], c. known maps each code point to its entry in m_forms.
SecretForms::SecretForms(QStringView value)
{
    // A key repeats few characters: the forms of each are made once.
    std::unordered_map<char32_t, std::size_t> known;
    for (const uint c : value.toUcs4()) {
        const bool blank = QChar::isSpace(c);
        // A blank joins the previous unit only when that unit is itself a blank run.
        if (!blank || m_units.empty() || !m_units.back().blanks)
            m_units.push_back({{}, blank, false});
        const auto [at, added] = known.try_emplace(c, m_forms.size());
        if (added)
            m_forms.push_back(shownForms(c));
        m_units.back().characters.push_back(at->second);
    }
    // End runs become optional only when the value holds a non-blank character; an all-blank value
    // would otherwise match as nothing at every position.
    if (std::any_of(m_units.begin(), m_units.end(), [](const Unit& u) { return !u.blanks; })) {
        if (!m_units.empty() && m_units.front().blanks)
            m_units.front().optional = true;
        if (!m_units.empty() && m_units.back().blanks)
            m_units.back().optional = true;
    }
    // longest bounds how far cutAfter looks for a cut mark.
    for (Unit& unit : m_units)
        for (const QString& form : firstForms(unit))
            unit.longest = std::max(unit.longest, form.size());
    // A leading optional run may be skipped, so the first units up to and including the first
    // required one can all begin a match; a blank run can also show as one space.
    for (const Unit& unit : m_units) {
        for (const QString& form : firstForms(unit))
            m_begins.set(form.front().unicode());
        if (unit.blanks)
            m_begins.set(u' ');
        if (!unit.optional)
            break;
    }
}

// Where each form of the unit ends that starts at one of the positions.
std::vector<qsizetype> SecretForms::after(QStringView text, const std::vector<qsizetype>& starts,
                                          const Unit& unit) const
{
    // Every end position is advanced by every form of the next character that matches there; a
    // position with no matching form drops out.
    std::vector<qsizetype> ends = starts;
    for (const std::size_t character : unit.characters) {
        const QStringList& forms = m_forms[character];
        std::vector<qsizetype> next;
        for (const qsizetype at : ends)
            for (const QString& form : forms)
                if (text.sliced(at).startsWith(form))
                    next.push_back(at + form.size());
        sortUnique(next);
        ends = std::move(next);
    }
    // Taken from the starts, not from ends, because one space or nothing stands for the whole run:
    // a two-space run at 5 gives 7, 6, and 5 if it is optional.
    if (unit.blanks) {
        // As QString::simplified leaves it, or trimmed off at an end.
        for (const qsizetype at : starts)
            if (at < text.size() && text[at] == u' ')
                ends.push_back(at + 1);
        if (unit.optional)
            ends.insert(ends.end(), starts.begin(), starts.end());
        sortUnique(ends);
    }
    return ends;
}

// Where an excerpt was cut after `shown` whole characters of the value, and maybe a part of
// the next one's form: the position of its cut mark, or -1.
qsizetype SecretForms::cutAfter(QStringView text, const std::vector<qsizetype>& reached,
                                const Unit& next, std::size_t shown) const
{
    // No unit has been passed, so a cut here would show nothing of the value.
    if (shown == 0)
        return -1;
    qsizetype found = -1;
    for (const qsizetype at : reached) {
        // Within the next character's longest form: a long text is not searched to its end.
        const qsizetype within = text.sliced(at)
                                     .first(std::min(next.longest, text.size() - at))
                                     .indexOf(QChar(kExcerptCut));
        if (within < 0)
            continue;
        const qsizetype cut = at + within;
        // A cut right at a character boundary counts only after two characters; with one shown,
        // the cut must fall inside the second character's form.
        if (cut == at) {
            if (shown >= 2)
                found = std::max(found, cut);
            continue;
        }
        const QStringView part = text.sliced(at, cut - at);
        for (const QString& form : firstForms(next))
            if (form.size() > part.size() && form.startsWith(part))
                found = std::max(found, cut);
    }
    return found;
}

SecretForms::Span SecretForms::findIn(QStringView text, qsizetype from) const
{
    // m_begins cheaply rejects positions where no form of the value can begin.
    for (qsizetype start = std::max<qsizetype>(from, 0); start < text.size(); ++start) {
        if (!m_begins.test(text[start].unicode()))
            continue;
        std::vector<qsizetype> reached{start};
        std::size_t shown = 0;
        qsizetype cut = -1;
        for (const Unit& unit : m_units) {
            // This must run before after(), because the cut lies behind the positions reached
            // before this unit.
            cut = std::max(cut, cutAfter(text, reached, unit, shown));
            reached = after(text, reached, unit);
            // No full match from here, but a cut found earlier can still give a span.
            if (reached.empty())
                break;
            if (!unit.optional)
                ++shown;
        }
        // The longest form: a run of blanks at an end goes with the value.
        if (!reached.empty() && reached.back() > start)
            return {start, reached.back()};
        if (cut > start)
            return {start, cut};
    }
    // Both fields stay -1 when nothing is found.
    return {};
}

} // namespace quenlar
