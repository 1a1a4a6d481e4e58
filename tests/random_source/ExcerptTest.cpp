// SPDX-License-Identifier: GPL-3.0-or-later
// Replies and values as messages show them: printable text as it is, everything else as
// escapes of its bytes, cut to a short start.
#include "random_source/Excerpt.h"

#include "tests/support/QStringPrinter.h"

#include <gtest/gtest.h>

using namespace quenlar;

namespace {

// U+2026, the single-character ellipsis that marks a cut.
const QString kEllipsis(QChar(0x2026));

struct BytesCase {
    const char* name;
    QByteArray bytes;
    qsizetype limit;
    QString shown;
};

class BytesExcerpt : public ::testing::TestWithParam<BytesCase> {};

// Bytes that form printable UTF-8 characters are shown as those characters. Every other byte
// becomes \x followed by two upper-case hex digits, and so does the backslash, so no text can pass
// for an escape. The limit counts shown characters, with an escape counting as one. With a limit
// of 3, the seventy 0xFF bytes give three escapes and the ellipsis. A text exactly at the limit
// gets no ellipsis.
TEST_P(BytesExcerpt, showsPrintableTextAndEscapesEveryOtherByte)
{
    const BytesCase& c = GetParam();
    EXPECT_EQ(escapedExcerpt(QByteArrayView(c.bytes), c.limit), c.shown);
}

const BytesCase bytesCases[] = {
    {"binary", QByteArray("CK\x8F\x01\x00\xFF", 6), 60, QStringLiteral("CK\\x8F\\x01\\x00\\xFF")},
    {"controls", QByteArray("1\t2\r\n\x1B[31m\x7F"), 60,
     QStringLiteral("1\\x092\\x0D\\x0A\\x1B[31m\\x7F")},
    {"backslashIsEscapedSoThatNoTextPassesForAnEscape", QByteArray("a\\x41"), 60,
     QStringLiteral("a\\x5Cx41")},
    {"readableLettersStay",
     QByteArray("Gr\xC3\xBC\xC3\x9F"
                "e \xCE\xA9 \xE2\x82\xAC 5"),
     60, QString::fromUtf8("Grüße Ω € 5")},
    {"fourByteCharacterStays", QByteArray("\xF0\x9F\x8E\xB2"), 60, QString::fromUtf8("🎲")},
    {"truncatedSequence", QByteArray("\xE2\x82x"), 60, QStringLiteral("\\xE2\\x82x")},
    {"overlongSlash", QByteArray("\xC0\xAF"), 60, QStringLiteral("\\xC0\\xAF")},
    {"encodedSurrogate", QByteArray("\xED\xA0\x80"), 60, QStringLiteral("\\xED\\xA0\\x80")},
    {"beyondUnicode", QByteArray("\xF4\x90\x80\x80"), 60, QStringLiteral("\\xF4\\x90\\x80\\x80")},
    {"loneContinuation",
     QByteArray("7\x80"
                "8"),
     60, QStringLiteral("7\\x808")},
    // Valid UTF-8 that a terminal would act on rather than show.
    {"c1Control", QByteArray("\xC2\x85"), 60, QStringLiteral("\\xC2\\x85")},
    {"rightToLeftOverride",
     QByteArray("a\xE2\x80\xAE"
                "b"),
     60, QStringLiteral("a\\xE2\\x80\\xAEb")},
    {"lineSeparator", QByteArray("a\xE2\x80\xA8"), 60, QStringLiteral("a\\xE2\\x80\\xA8")},
    {"replacementCharacterSent", QByteArray("\xEF\xBF\xBD"), 60, QStringLiteral("\\xEF\\xBF\\xBD")},
    {"longReplyCut", QByteArray(100, 'x'), 60, QString(60, u'x') + kEllipsis},
    {"escapeCountsAsOneCharacter", QByteArray(70, '\xFF'), 3,
     QStringLiteral("\\xFF\\xFF\\xFF") + kEllipsis},
    {"exactlyTheLimitIsNotCut", QByteArray(60, '7'), 60, QString(60, u'7')},
    {"empty", QByteArray(), 60, QString()},
};

// Each case's name becomes its test name, so a failure names its row.
INSTANTIATE_TEST_SUITE_P(Table, BytesExcerpt, ::testing::ValuesIn(bytesCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct TextCase {
    const char* name;
    QString text;
    QString shown;
};

class TextExcerpt : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextExcerpt, escapesWhatIsNotPrintable)
{
    const TextCase& c = GetParam();
    // The limit is five characters. Six dice, each a surrogate pair, show five dice and the
    // ellipsis, so a pair counts as one character. Units that can't be shown appear as the escapes
    // of their UTF-8 bytes, a lone surrogate as the three bytes it would encode to.
    EXPECT_EQ(escapedExcerpt(QStringView(c.text), 5), c.shown);
}

const TextCase textCases[] = {
    {"replacementCharacter", QStringLiteral("CK\uFFFD"), QStringLiteral("CK\\xEF\\xBF\\xBD")},
    {"nul", QStringLiteral("1") + QChar(0), QStringLiteral("1\\x00")},
    {"loneSurrogate", QStringLiteral("a") + QChar(0xD800), QStringLiteral("a\\xED\\xA0\\x80")},
    {"pairCountsAsOneCharacter", QString::fromUtf8("🎲🎲🎲🎲🎲🎲"),
     QString::fromUtf8("🎲🎲🎲🎲🎲") + kEllipsis},
    {"letters", QString::fromUtf8("Ωmega"), QString::fromUtf8("Ωmega")},
};

INSTANTIATE_TEST_SUITE_P(Table, TextExcerpt, ::testing::ValuesIn(textCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReplyExcerpt, showsTheBytesOnlyWhereTheTextLostThem)
{
    const QByteArray body("CK\x8F\x01", 4);
    // The text a decoder made of those bytes.
    const QString decoded = QStringLiteral("CK\uFFFD\u0001");
    // The decoded text has U+FFFD where the bytes held 0x8F, and the excerpt shows the original
    // byte instead. In the Latin-1 check, é is shown as text even though the byte 0xE9 alone is no
    // UTF-8. Without bytes, the U+FFFD itself is escaped as its three UTF-8 bytes.
    EXPECT_EQ(replyExcerpt(decoded, body, 60), QStringLiteral("CK\\x8F\\x01"));
    // Text in another encoding than UTF-8 is shown as text.
    EXPECT_EQ(replyExcerpt(QString::fromLatin1("caf\xE9"), QByteArray("caf\xE9"), 60),
              QString::fromLatin1("caf\xE9"));
    // Without the bytes the text is all there is.
    EXPECT_EQ(replyExcerpt(decoded, {}, 60), QStringLiteral("CK\\xEF\\xBF\\xBD\\x01"));
}

} // namespace
