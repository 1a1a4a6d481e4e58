// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <bitset>
#include <vector>

namespace quenlar {

// Finds a secret value in a message in every form it may take there. A service may echo each
// character as it was sent, JSON-escaped (\" \\ \/ \n, \uXXXX in either letter case),
// percent-encoded (the UTF-8 bytes in either letter case, "+" for a space), as an HTML
// reference, or as its UTF-8 bytes read as Latin-1; a message may then escape what the service
// sent as escapedExcerpt does (\xNN) or with backslashes (\\ \" \n \xnn), and show a run of
// blanks as one space or not at all at either end. Each character may take any of its forms.
class SecretForms final {
public:
    explicit SecretForms(QStringView value);

    // Where the value shows in text from `from` on, [start, end); start is -1 where it does not.
    // A value that an excerpt cut off ("…") counts from its second character on, so that no
    // more than its first shows.
    struct Span {
        qsizetype start = -1;
        qsizetype end = -1;
    };
    Span findIn(QStringView text, qsizetype from = 0) const;

private:
    // One character of the value, or a run of blanks.
    struct Unit {
        std::vector<std::size_t> characters; // of each character: its forms in m_forms
        bool blanks = false;                 // a message may show the run as one space
        bool optional = false;               // a run at either end, which a message may trim
        qsizetype longest = 0;               // the longest form of the first character
    };

    std::vector<qsizetype> after(QStringView text, const std::vector<qsizetype>& starts,
                                 const Unit& unit) const;
    qsizetype cutAfter(QStringView text, const std::vector<qsizetype>& reached, const Unit& next,
                       std::size_t shown) const;

    const QStringList& firstForms(const Unit& unit) const
    {
        return m_forms[unit.characters.front()];
    }

    std::vector<QStringList> m_forms; // of each distinct character
    std::vector<Unit> m_units;
    std::bitset<0x10000> m_begins; // the first UTF-16 units of the value's forms
};

} // namespace quenlar
