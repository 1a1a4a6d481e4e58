// SPDX-License-Identifier: GPL-3.0-or-later
// Cutting a description to the whole lines that fit its box.
#include "test_window/WholeLines.h"

#include <QFont>
#include <QFontMetricsF>
#include <QRegularExpression>
#include <QSize>
#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>

using namespace quenlar;

namespace {

QFont windowFont()
{
    // The same QFont goes both to wholeLines and to the metrics below, so widths and heights
    // measured here match the ones the function uses.
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(11);
    return font;
}

TEST(WholeLines, keepsWholeLinesThatFitTheBox)
{
    const QFont font = windowFont();
    const QFontMetricsF metrics(font);
    // Rounded up to whole pixels so that box heights can be built as whole multiples, such as 2 *
    // line + line / 2 for two and a half lines.
    const int line = int(std::ceil(metrics.lineSpacing())); // the height of a whole line
    const QString longText =
        QStringLiteral("Integers one per line from the local service on this machine, which the "
                       "run script starts. 1 to 10,000 values a request, as many as you like.");
    // expected empty means only the line count, the ellipsis, widths and prefix are checked; lines
    // is the number of lines shown; cut is whether the last one ends in an ellipsis.
    struct Case {
        const char* name;
        QString text;
        QSize box;
        QStringList expected; // empty: check the shape only
        int lines;
        bool cut;
    };
    // A partial line never counts: 2.5 lines give 2, 2 * line - 1 gives 1, and a box lower than
    // one line still gives 1. In ownLineBreaks, three lines in a two-line box come back as "first"
    // and "second third" with no ellipsis. oneLongWord has 200 x's at width 100, which are broken
    // over two lines and cut.
    const Case cases[] = {
        {"short", "The first one", {209, 2 * line + line / 2}, {"The first one"}, 1, false},
        {"empty", "", {209, 2 * line}, {""}, 1, false},
        {"longInTwoAndAHalfLines", longText, {209, 2 * line + line / 2}, {}, 2, true},
        {"longInThreeLines", longText, {209, 3 * line}, {}, 3, true},
        {"boxLowerThanALine", longText, {209, line / 2}, {}, 1, true},
        {"justBelowTwoLines", longText, {209, 2 * line - 1}, {}, 1, true},
        {"ownLineBreaks",
         "first\nsecond\nthird",
         {209, 2 * line},
         {"first", "second third"},
         2,
         false},
        {"oneLongWord", QString(200, u'x'), {100, 2 * line}, {}, 2, true},
    };
    for (const auto& c : cases) {
        // The result is one string with a newline between shown lines.
        const QStringList shown = wholeLines(c.text, font, c.box).split(u'\n');
        if (!c.expected.isEmpty()) {
            EXPECT_EQ(shown, c.expected) << "case: " << c.name;
        }
        EXPECT_EQ(shown.size(), c.lines) << "case: " << c.name;
        // U+2026 is the ellipsis that marks text that was cut.
        EXPECT_EQ(shown.back().endsWith(QChar(0x2026)), c.cut) << "case: " << c.name;
        // Each shown line must fit the box width as measured with the same font.
        for (const QString& l : shown)
            EXPECT_LE(metrics.horizontalAdvance(l), c.box.width())
                << "case: " << c.name << ": " << l.toStdString();
        // What is shown is the text's beginning, line by line.
        auto letters = [](QString t) { return t.remove(QRegularExpression("\\s")); };
        QString joined = letters(shown.join(QString()));
        // The ellipsis is not part of the text, so it is dropped before the prefix check.
        if (c.cut)
            joined.chop(1);
        EXPECT_TRUE(letters(c.text).startsWith(joined))
            << "case: " << c.name << ": " << joined.toStdString();
    }
}

} // namespace
