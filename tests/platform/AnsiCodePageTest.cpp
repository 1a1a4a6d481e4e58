// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows-1252 code page that hex-coded texts are decoded with.
#include "platform/AnsiCodePage.h"

#include <gtest/gtest.h>

namespace quenlar {
namespace {

// One table row: the byte, the UTF-16 unit expected for it, and a name printed on failure.
struct AnsiCase {
    const char* name;
    unsigned char code;
    char16_t expected;
};

TEST(AnsiCodePage, MapsEachRangeOfThePage)
{
    // Samples from each part of the page: ASCII, assigned and unassigned codes in 0x80 to 0x9F,
    // and the Latin-1 upper half.
    const AnsiCase cases[] = {
        {"nul", 0x00, u'\0'},
        {"ascii letter", 0x41, u'A'},
        {"ascii delete", 0x7F, u'\x7F'},
        {"euro sign", 0x80, u'\u20AC'},
        {"unassigned 81", 0x81, u'\u0081'},
        {"low double quote", 0x84, u'\u201E'},
        {"modifier circumflex", 0x88, u'\u02C6'},
        {"unassigned 8D", 0x8D, u'\u008D'},
        {"z caron", 0x8E, u'\u017D'},
        {"unassigned 8F", 0x8F, u'\u008F'},
        {"unassigned 90", 0x90, u'\u0090'},
        {"left double quote", 0x93, u'\u201C'},
        {"em dash", 0x97, u'\u2014'},
        {"trade mark", 0x99, u'\u2122'},
        {"unassigned 9D", 0x9D, u'\u009D'},
        {"y diaeresis capital", 0x9F, u'\u0178'},
        {"no-break space", 0xA0, u'\u00A0'},
        {"e acute", 0xE9, u'\u00E9'},
        {"y diaeresis small", 0xFF, u'\u00FF'},
    };
    for (const AnsiCase& c : cases) {
        EXPECT_EQ(static_cast<int>(ansiToUnicode(c.code)), static_cast<int>(c.expected))
            << "case: " << c.name;
    }
}

TEST(AnsiCodePage, OnlyTheRange80To9FDiffersFromLatin1)
{
    // All 256 codes are checked against their own value. Only the assigned codes in 0x80 to 0x9F
    // may differ. For example, 0x80 maps elsewhere while 0x81 maps to itself.
    for (int code = 0; code <= 0xFF; ++code) {
        const bool special = code >= 0x80 && code <= 0x9F;
        const bool unassigned =
            code == 0x81 || code == 0x8D || code == 0x8F || code == 0x90 || code == 0x9D;
        const bool same = ansiToUnicode(static_cast<unsigned char>(code)) == code;
        EXPECT_EQ(same, !special || unassigned) << "case: code " << code;
    }
}

} // namespace
} // namespace quenlar
