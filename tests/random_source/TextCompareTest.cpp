// SPDX-License-Identifier: GPL-3.0-or-later
// Text comparison regardless of letter case: search, replacement and split.
#include "random_source/TextCompare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <utility>
#include <vector>

using namespace quenlar;

namespace {

// Each case gives findText a haystack, a needle and a start index. The expected index counts
// UTF-16 units from the start of the haystack, not from the start index, and -1 means no match. An
// empty needle matches at the start index itself, even at the very end (3 in "abc"), but a start
// past the end (4) finds nothing.
TEST(TextCompare, findText_matchesLettersRegardlessOfCase)
{
    struct Case {
        const char* name;
        QString haystack, needle;
        qsizetype from, expected;
    };
    // In "otherCase", ";end" is found at 7 because the semicolon sits at index 7 and the letters
    // match "END" regardless of case. In "fromSkipsEarlier", starting at 3 passes over the ']' at
    // 0 and finds the one at 4.
    const Case cases[] = {
        {"exact", "RES:4 5;END", "RES:", 0, 0},
        {"otherCase", "RES:4 5;END", ";end", 0, 7},
        {"fromSkipsEarlier", "]x[1]y", "]", 3, 4},
        {"absent", "abc", "d", 0, -1},
        {"emptyNeedleAtFrom", "abc", "", 2, 2},
        {"emptyNeedleAtEnd", "abc", "", 3, 3},
        {"fromBeyondEnd", "abc", "", 4, -1},
        {"nonAsciiLetters", QString::fromUtf8("x\xc3\x84y"), QString::fromUtf8("\xc3\xa4"), 0, 1},
        {"digitsOnlyThemselves", "a1b", "1", 0, 1},
    };
    // The case name streamed after the assertion tells which row failed, since all rows share one
    // loop.
    for (const auto& c : cases)
        EXPECT_EQ(findText(c.haystack, c.needle, c.from), c.expected) << "case: " << c.name;
    // sameText compares whole texts regardless of case, and nothing is trimmed: the leading space
    // alone makes " get" differ from "get".
    EXPECT_TRUE(sameText(u"TRUE", u"true"));
    EXPECT_TRUE(sameText(u"Post", u"post"));
    EXPECT_FALSE(sameText(u" get", u"get"));
}

// replaceText edits the text in place, scanning left to right and resuming after each inserted
// replacement. So replacing each "a" in "aa" with "aa" gives "aaaa" and does not grow without end.
// Replacing "aa" in "aaa" gives "ba" because a second match would overlap the first. The find text
// matches regardless of case, but the replacement goes in exactly as written.
TEST(TextCompare, replaceText_leftToRightWithoutOverlapAndNeverSearchesInsertedText)
{
    struct Case {
        const char* name;
        QString text, find, replacement, expected;
    };
    const Case cases[] = {
        {"ignoresCaseInsertsAsWritten", "Aa", "a", "b", "bb"},
        {"insertedTextNotSearched", "aa", "a", "aa", "aaaa"},
        {"noOverlap", "aaa", "aa", "b", "ba"},
        {"deleteSpaces", "5\n 7\n9 ", " ", "", "5\n7\n9"},
        {"emptyFindChangesNothing", "abc", "", "x", "abc"},
        {"absent", "abc", "z", "x", "abc"},
        {"wholeText", "abc", "ABC", "", ""},
        {"longerFind", "x<br>y<BR>z", "<br>", ",", "x,y,z"},
        {"nulCharacter", QString::fromUtf16(u"a\0b", 3), QString(QChar(0)), "-", "a-b"},
    };
    for (const auto& c : cases) {
        // A copy, because the cases are const and replaceText changes its argument.
        QString text = c.text;
        replaceText(text, c.find, c.replacement);
        EXPECT_EQ(text, c.expected) << "case: " << c.name;
    }
}

// splitText yields pieces as a start and a length into the text rather than as strings. Delimiters
// at either end or side by side give empty pieces, so n delimiters give n + 1 pieces. The
// exceptions are empty text, which gives no pieces at all, and an empty delimiter, which gives the
// whole text as one piece.
TEST(TextCompare, splitText_keepsEmptyPieces)
{
    struct Case {
        const char* name;
        QString text, delimiter;
        std::vector<QString> expected;
    };
    const Case cases[] = {
        {"trailingDelimiter", "1;2;3;", ";", {"1", "2", "3", ""}},
        {"leadingDelimiter", ";1", ";", {"", "1"}},
        {"twoInARow", "1;;2", ";", {"1", "", "2"}},
        {"onlyDelimiters", ";;", ";", {"", "", ""}},
        {"emptyTextNoPieces", "", ";", {}},
        {"emptyDelimiterWhole", "1 2", "", {"1 2"}},
        {"letterDelimiterIgnoresCase", "1x2X3", "x", {"1", "2", "3"}},
        {"twoCharacters", "1\r\n2\r\n", "\r\n", {"1", "2", ""}},
        {"noOverlap", "aaa", "aa", {"", "a"}},
    };
    for (const auto& c : cases) {
        std::vector<QString> got;
        // Each piece is turned back into a string with mid so that it can be compared with the
        // expected texts.
        for (const auto& p : splitText(c.text, c.delimiter))
            got.push_back(c.text.mid(p.start, p.length));
        EXPECT_EQ(got, c.expected) << "case: " << c.name;
    }
}

// A one-unit delimiter, from none to every unit of a 16-unit block, at every place: the
// pieces are those of a plain scan.
TEST(TextCompare, splitText_oneUnit_asAPlainScanFindsThem)
{
    // A fixed seed makes every run draw the same texts, so a failure repeats.
    std::mt19937 random(20261214);
    for (int round = 0; round < 4000; ++round) {
        // Because 97 and 101 share no factor and 4000 is below 97 * 101 = 9797, no two rounds get
        // the same pair of size and delimiter percentage.
        const qsizetype size = round % 97;
        // From no delimiter at all to nothing but delimiters.
        const int percent = round % 101;
        QString text;
        // Each unit is a delimiter with probability percent / 100 and otherwise a digit, so
        // percent 0 gives no delimiter and percent 100 gives only delimiters.
        for (qsizetype i = 0; i < size; ++i)
            text += int(random() % 100) < percent ? u';' : QChar(u'0' + int(random() % 10));
        // In a buffer of its exact size, so that the address sanitizer sees any read outside.
        const auto exact = std::make_unique<char16_t[]>(std::size_t(std::max<qsizetype>(size, 1)));
        std::copy(text.utf16(), text.utf16() + size, exact.get());
        const QStringView view(exact.get(), size);

        // The reference scan: each ';' closes the piece begun after the previous one, and the last
        // piece runs to the end. Empty text adds nothing, matching splitText's rule for empty
        // input.
        std::vector<std::pair<qsizetype, qsizetype>> expected;
        if (size > 0) {
            qsizetype start = 0;
            for (qsizetype i = 0; i < size; ++i)
                if (view[i] == u';') {
                    expected.emplace_back(start, i - start);
                    start = i + 1;
                }
            expected.emplace_back(start, size - start);
        }
        std::vector<std::pair<qsizetype, qsizetype>> got;
        for (const TextPiece& p : splitText(view, u";"))
            got.emplace_back(p.start, p.length);
        // ASSERT stops at the first round that differs, and the generated text is printed so the
        // round can be reproduced.
        ASSERT_EQ(got, expected) << text.toStdString();
    }
}

// Every occurrence from the start, as Qt's own search finds them: exact, or blind to case
// when the needle has letters. This is what the searches gave before they were prepared.
std::vector<qsizetype> qtOccurrences(QStringView haystack, QStringView needle)
{
    // A needle without letters is compared exactly, and one with letters ignores case;
    // needsCaseFolding decides which.
    const auto cs = needsCaseFolding(needle) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    std::vector<qsizetype> found;
    // Resuming one unit after each hit also finds overlapping occurrences: "aaa" in "aaaaAAAAaaaa"
    // is found at every index from 0 to 9.
    for (qsizetype at = 0; (at = haystack.indexOf(needle, at, cs)) >= 0; ++at)
        found.push_back(at);
    return found;
}

std::vector<qsizetype> searcherOccurrences(QStringView haystack, QStringView needle)
{
    // The searcher is built once from the needle and reused for every find call. Each call takes a
    // start index, and a negative result ends the loop just as indexOf's does.
    const TextSearcher searcher(needle);
    std::vector<qsizetype> found;
    for (qsizetype at = 0; (at = searcher.find(haystack, at)) >= 0; ++at)
        found.push_back(at);
    return found;
}

// One text that puts every UTF-16 unit in place of one character of the needle, each copy
// apart from the next: whatever the needle, each unit gets its chance to match.
QString everyUnitAt(QStringView needle, qsizetype k)
{
    QString text;
    // The counter is char32_t so that the loop can pass 0xFFFF and stop; a char16_t counter would
    // wrap to 0. Every unit is tried, zero and lone surrogate halves included.
    for (char32_t u = 0; u <= 0xFFFF; ++u) {
        QString copy = needle.toString();
        copy[k] = QChar(char16_t(u));
        // The \x01 after each copy keeps neighbouring copies from running together. The whole text
        // is 65536 * (needle length + 1) units long, for example 655,360 units for the nine-unit
        // "</TD><td>".
        text += copy + u'\x01';
    }
    return text;
}

// For each needle, all occurrences found by the prepared searcher must equal those found by Qt's
// search, over every unit placed in every position. The cases cover the letters the case names
// describe, along with non-letters and mixed needles.
TEST(TextSearcher, findsWhatQtsOwnSearchFinds_forEveryUnitInEveryPlace)
{
    struct Case {
        const char* name;
        QString needle;
    };
    const Case cases[] = {
        {"lineFeed", "\n"},
        {"comma", ","},
        {"letter", "x"},
        {"letterWithNonAsciiFolds_s", "s"},
        {"letterWithNonAsciiFolds_k", "K"},
        {"nonAsciiLetter", QString::fromUtf8("\xc3\xa4")},
        {"sharpS", QString::fromUtf8("\xc3\x9f")},
        {"dottedCapitalI", QString::fromUtf8("\xc4\xb0")},
        {"crlf", "\r\n"},
        {"lettersShort", "null"},
        {"mixedShort", "<Br>"},
        {"lettersLong", "</TD><td>"},
        {"digitsLong", "1234567"},
        {"nonAsciiMixed", QString::fromUtf8("a\xc3\xa4K")},
    };
    for (const auto& c : cases) {
        // One haystack for each position in the needle; the two-unit "\r\n" gets two.
        for (qsizetype k = 0; k < c.needle.size(); ++k) {
            const QString haystack = everyUnitAt(c.needle, k);
            EXPECT_EQ(searcherOccurrences(haystack, c.needle), qtOccurrences(haystack, c.needle))
                << "case: " << c.name << ", every unit at " << k;
        }
    }
}

TEST(TextSearcher, findsWhatQtsOwnSearchFinds_inTextsAroundSurrogatesAndRepeats)
{
    const QString pair = QString::fromUtf8("\xf0\x9f\x98\x80"); // one character, two units
    struct Case {
        const char* name;
        QString haystack, needle;
    };
    // "halfAPair" searches for the first unit of the pair on its own. "longHaystackLongNeedle" has
    // a single match at 600, where "xyzXYZ" equals "xyzxyz" regardless of case.
    // "needleLongerThanText" must find nothing.
    const Case cases[] = {
        {"surrogateNeedle", "a" + pair + "b" + pair, pair},
        {"surrogateNeedleWithLetter", "x" + pair + "X" + pair + "x", "x" + pair},
        {"letterBesideSurrogates", pair + "a" + pair + "A", "a"},
        {"halfAPair", "a" + pair + "b", pair.left(1)},
        {"overlappingRepeats", "aaaaAAAAaaaa", "aaa"},
        {"nearlyThere", "abababababac", "ABAC"},
        {"needleLongerThanText", "ab", "abc"},
        {"longHaystackLongNeedle", QString(600, u'x') + "xyzXYZ" + QString(600, u'y'), "xyzxyz"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(searcherOccurrences(c.haystack, c.needle), qtOccurrences(c.haystack, c.needle))
            << "case: " << c.name;
}

// Each case checks a split at one delimiter and a replacement of a separate find text in the same
// input. The cases cover one-unit and several-unit needles, letters and non-letters. In the
// Kelvin-sign case, the expected pieces show that both the "k" and the escaped character after the
// 2 match "K".
TEST(TextSearcher, splitAndReplace_delimitersAndRulesOfOneAndSeveralCharacters)
{
    struct Case {
        const char* name;
        QString text, delimiter, find, replacement;
        std::vector<QString> pieces; // text split at delimiter
        QString replaced;            // text with find replaced
    };
    const Case cases[] = {
        {"oneNonLetter", "1,2,,3", ",", ",", ";", {"1", "2", "", "3"}, "1;2;;3"},
        {"oneLetterBothCases", "1x2X3", "x", "X", "-", {"1", "2", "3"}, "1-2-3"},
        {"oneLetterKelvinSign",
         QString::fromUtf8("1k2\xe2\x84\xaa"
                           "3"),
         "K",
         "k",
         "",
         {"1", "2", "3"},
         "123"},
        {"severalNonLetters",
         "1\r\n2\r\n\r\n",
         "\r\n",
         "\r\n",
         "\n",
         {"1", "2", "", ""},
         "1\n2\n\n"},
        {"severalLettersAcrossCase",
         "1nUlL2NULL3null",
         "null",
         "NuLl",
         "",
         {"1", "2", "3", ""},
         "123"},
        {"severalMixed", "a<br>b<BR>c<bR>", "<Br>", "<br>", ",", {"a", "b", "c", ""}, "a,b,c,"},
        {"severalNotOverlapping", "aaaaa", "aa", "AA", "b", {"", "", "a"}, "bba"},
        {"longAtTheEnds",
         "</td><td>1</TD><TD>",
         "</td><td>",
         "</TD><td>",
         "|",
         {"", "1", ""},
         "|1|"},
        {"nonAsciiLetter",
         QString::fromUtf8("1\xc3\xa4"
                           "2\xc3\x84"
                           "3"),
         QString::fromUtf8("\xc3\x84"),
         QString::fromUtf8("\xc3\xa4"),
         "+",
         {"1", "2", "3"},
         "1+2+3"},
        {"absent", "123", ";", "x", "y", {"123"}, "123"},
    };
    for (const auto& c : cases) {
        std::vector<QString> got;
        for (const auto& p : splitText(c.text, c.delimiter))
            got.push_back(c.text.mid(p.start, p.length));
        EXPECT_EQ(got, c.pieces) << "case: " << c.name;
        // A copy again, since replaceText works in place.
        QString text = c.text;
        replaceText(text, c.find, c.replacement);
        EXPECT_EQ(text, c.replaced) << "case: " << c.name;
    }
}

} // namespace
