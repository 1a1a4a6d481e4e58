/*
 * Checks the text helpers used on catalogue and service text: findText, sameText, replaceText and
 * splitText, all matching letters without regard to case. Each table case is run in turn and names
 * itself in any failure message.
 */
#include "random_source/TextCompare.h"

#include <gtest/gtest.h>

using namespace quenlar;

namespace {

// findText returns an index or -1; an empty needle is found at from as long as from is at most the
// text length, and -1 when from is past the end. Digits match only themselves, and sameText does
// not trim, so a leading space makes texts differ.
TEST(TextCompare, findText_matchesLettersRegardlessOfCase)
{
    struct Case {
        const char* name;
        QString haystack, needle;
        qsizetype from, expected;
    };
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
    for (const auto& c : cases)
        EXPECT_EQ(findText(c.haystack, c.needle, c.from), c.expected) << "case: " << c.name;
    EXPECT_TRUE(sameText(u"TRUE", u"true"));
    EXPECT_TRUE(sameText(u"Post", u"post"));
    EXPECT_FALSE(sameText(u" get", u"get"));
}

// Matches are replaced left to right and searching resumes after the inserted text, so "aaa" with
// "aa" gives "ba" and "aa" with "aa" gives "aaaa"; an empty find changes nothing.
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
        QString text = c.text;
        replaceText(text, c.find, c.replacement);
        EXPECT_EQ(text, c.expected) << "case: " << c.name;
    }
}

// splitText yields start and length pieces that the test cuts from the text; an empty text gives
// no pieces, while ";;" gives three empty ones, and an empty delimiter returns the whole text.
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
        for (const auto& p : splitText(c.text, c.delimiter))
            got.push_back(c.text.mid(p.start, p.length));
        EXPECT_EQ(got, c.expected) << "case: " << c.name;
    }
}

} // namespace
