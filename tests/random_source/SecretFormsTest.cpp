// SPDX-License-Identifier: GPL-3.0-or-later
// A key a service echoes is masked in whatever form the echo and the message's escaping give
// it, and also where an excerpt cut it off.
#include "random_source/SecretForms.h"
#include "random_source/EnvironmentSecrets.h"

#include "random_source/Excerpt.h"
#include "tests/support/QStringPrinter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <tuple>
#include <vector>

using namespace quenlar;

namespace {

// The text a masked key becomes; K is the name key() gives the secret, so the two must change
// together.
const QString kPlaceholder = QStringLiteral("%env:K%");

std::vector<Secret> key(const QString& value)
{
    return {{QStringLiteral("K"), value}};
}

struct Key {
    const char* name;
    QString value;
};

// Each value holds a character that some echo or escaping below rewrites; the names form the
// generated test names, so they must stay unique and alphanumeric.
const Key keys[] = {
    {"backslash", QStringLiteral("sek\\rit")},
    {"quote", QStringLiteral("sek\"rit")},
    {"slash", QStringLiteral("sek/rit")},
    {"eAcute", QString::fromUtf8("sekr\xC3\xA9t")},
    {"uUmlaut", QString::fromUtf8("gr\xC3\xBCn-42")},
    {"cjk", QString::fromUtf8("sek\xE9\x8D\xB5rit")},
    {"outsideTheBasicPlane", QString::fromUtf8("sek\xF0\x9F\x94\x91rit")},
    {"percent", QStringLiteral("sek%41rit")},
    {"blanks", QStringLiteral("sek  r\tit")},
    {"lineBreak", QStringLiteral("sek\nrit")},
    {"everything", QString::fromUtf8("a\\b\"c/d\xC3\xA9 e%f<g>&h\xE9\x8D\xB5")},
};

// A text escaped for a JSON string by a writer that keeps to ASCII.
QString jsonAscii(const QString& text, bool upperHex)
{
    QString out;
    for (const QChar c : text) {
        // Slash is escaped too, so \/ must be taken as a form of /.
        if (c == u'"' || c == u'\\' || c == u'/') {
            out += u'\\' + c;
        } else if (c.unicode() < 0x20 || c.unicode() > 0x7E) {
            const QString digits = QString::number(c.unicode(), 16).rightJustified(4, u'0');
            out += QStringLiteral("\\u") + (upperHex ? digits.toUpper() : digits);
        } else {
            out += c;
        }
    }
    return out;
}

struct Echo {
    const char* name;
    std::function<QString(const QString&)> of;
};

const Echo echoes[] = {
    {"asSent", [](const QString& v) { return v; }},
    // Qt's own writer: quotes, backslashes and controls escaped, every letter as it is.
    {"json",
     [](const QString& v) {
         // The one-element array serialises as ["..."]; mid(2, size - 4) drops two bytes at each
         // end, so ["v"], five bytes, gives mid(2, 1), just v.
         const QByteArray array = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
         return QString::fromUtf8(array.mid(2, array.size() - 4)); // inside ["..."]
     }},
    {"jsonAsciiLowerHex", [](const QString& v) { return jsonAscii(v, false); }},
    {"jsonAsciiUpperHex", [](const QString& v) { return jsonAscii(v, true); }},
    {"percentEncoded",
     [](const QString& v) { return QString::fromLatin1(QUrl::toPercentEncoding(v)); }},
    // A form's field: lower-case hexadecimal digits and "+" for a space.
    {"formEncodedLowerHex",
     [](const QString& v) {
         // Spaces are left unencoded so they can become "+" below; a "+" in the value is itself
         // encoded, so every "+" in the result stands for a space.
         QString out = QString::fromLatin1(QUrl::toPercentEncoding(v, " "));
         // Lowering the two digits after each % keeps the length, so the index stays aligned.
         for (qsizetype i = 0; i < out.size(); ++i)
             if (out[i] == u'%')
                 out.replace(i + 1, 2, out.mid(i + 1, 2).toLower());
         return out.replace(u' ', u'+');
     }},
    {"html", [](const QString& v) { return v.toHtmlEscaped(); }},
    // A header's value, whose bytes are read as Latin-1.
    {"utf8ReadAsLatin1", [](const QString& v) { return QString::fromLatin1(v.toUtf8()); }},
};

// What a message's own escaping makes of a text.
struct Escaping {
    const char* name;
    std::function<QString(const QString&)> of;
};

// Each escaping is applied to the message and to the expected text alike, so a case expects what
// the escaping makes of the message with the placeholder where the echo was.
const Escaping escapings[] = {
    {"none", [](const QString& t) { return t; }},
    {"excerpt", [](const QString& t) { return escapedExcerpt(QStringView(t), t.size()); }},
    // As an HTTP error's message quotes the reply.
    {"simplifiedExcerpt",
     [](const QString& t) {
         // Runs of whitespace shrink to one space, so the blanks and line-break keys reach the
         // masker squeezed and must still be masked.
         const QString simple = t.simplified();
         return escapedExcerpt(QStringView(simple), simple.size());
     }},
    // As quenlar-draw --inspect quotes a text.
    {"backslashes",
     [](const QString& t) {
         QString out;
         for (const QChar c : t) {
             // Slash is left alone here; controls other than line break and tab become \x with two
             // lower-case hex digits, so 0x1B gives \x1b.
             if (c == u'\\' || c == u'"')
                 out += u'\\' + c;
             else if (c == u'\n')
                 out += QStringLiteral("\\n");
             else if (c == u'\t')
                 out += QStringLiteral("\\t");
             else if (c.unicode() < 0x20)
                 out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
             else
                 out += c;
         }
         return out;
     }},
};

class EchoedKey : public ::testing::TestWithParam<std::tuple<Key, Echo, Escaping>> {};

TEST_P(EchoedKey, isMasked_theRestOfTheMessageStays)
{
    const auto& [k, echo, escaping] = GetParam();
    const QString message = QStringLiteral("the service said: no such key ") + echo.of(k.value) +
                            QStringLiteral(" (401)");
    // Any change to the surrounding words, or any trace of the key beside the placeholder, fails
    // the comparison.
    EXPECT_EQ(maskSecrets(escaping.of(message), key(k.value)),
              escaping.of(QStringLiteral("the service said: no such key ") + kPlaceholder +
                          QStringLiteral(" (401)")));
}

// 11 keys by 8 echoes by 4 escapings give 352 cases, named like quote_json_excerpt.
INSTANTIATE_TEST_SUITE_P(EveryForm, EchoedKey,
                         ::testing::Combine(::testing::ValuesIn(keys), ::testing::ValuesIn(echoes),
                                            ::testing::ValuesIn(escapings)),
                         [](const ::testing::TestParamInfo<EchoedKey::ParamType>& info) {
                             return std::string(std::get<0>(info.param).name) + '_' +
                                    std::get<1>(info.param).name + '_' +
                                    std::get<2>(info.param).name;
                         });

// An excerpt cut inside the echo shows no more than the key's first character.
TEST(MaskSecrets, keyCutByAnExcerpt_isMaskedFromItsSecondCharacterOn)
{
    const QString said = QStringLiteral("no such key ");
    for (const QString& value : {QStringLiteral("Qz7\\Wk9"), QString::fromUtf8("Qz7\xC3\xA9Wk9"),
                                 QString::fromUtf8("Qz7\xE9\x8D\xB5Wk9")}) {
        for (const Echo& echo : echoes) {
            const QString reply = said + echo.of(value) + QStringLiteral(" (401)");
            // The echo's length is counted in code points, and cuts from one character to one
            // short of the whole echo are tried, so the JSON echo of Qz7\Wk9, eight characters
            // with its doubled backslash, is cut after 1 to 7.
            const qsizetype echoed = QStringView(echo.of(value)).toUcs4().size();
            for (qsizetype shown = 1; shown < echoed; ++shown) {
                const QString message = escapedExcerpt(QStringView(reply), said.size() + shown);
                // One character before the cut stays as it is; from two on, whatever shows becomes
                // the placeholder, even a half-written escape.
                const QString expected =
                    said + (shown == 1 ? value.left(1) : kPlaceholder) + QChar(kExcerptCut);
                EXPECT_EQ(maskSecrets(message, key(value)), expected)
                    << "echo " << echo.name << ", " << shown << " characters shown";
            }
        }
    }
}

TEST(MaskSecrets, textsThatAreNoFormOfTheKey_stayAsTheyAre)
{
    const QString value = QString::fromUtf8("sek\"r\xC3\xA9t");
    // Near misses that must stay unchanged: a changed letter, a missing quote, an inserted space,
    // an escape doubled once more, another encoded letter, a capital first letter, and a prefix
    // ending without a cut mark.
    for (const QString& text :
         {QStringLiteral("sek\"ret"), QStringLiteral("sekr\\u00e9t"),
          QStringLiteral("sek r\\u00e9t"), QStringLiteral("sek\\\\\"r%C3%A9t"),
          QStringLiteral("sek%22r%C3%A8t"), QString::fromUtf8("Sek\"r\xC3\xA9t"),
          QStringLiteral("sek\"r%C3%A9"),
          // One character before a cut, or a whole key with something after it that no
          // excerpt adds.
          QStringLiteral("s") + QChar(kExcerptCut), QStringLiteral("sek\"r ") + QChar(kExcerptCut)})
        EXPECT_EQ(maskSecrets(text, key(value)), text);
}

TEST(MaskSecrets, maskedTwice_showsWhatItShowedOnce)
{
    // The value even stands in its own name: the placeholder the first masking wrote stays.
    const std::vector<Secret> secrets{{QStringLiteral("KEY"), QStringLiteral("KEY")},
                                      {QStringLiteral("B"), QStringLiteral("env")}};
    const QString once = maskSecrets(QStringLiteral("bad KEY, env \\u0065nv"), secrets);
    EXPECT_EQ(once, QStringLiteral("bad %env:KEY%, %env:B% %env:B%"));
    // A second pass changes nothing, though "env" and "KEY" occur inside the placeholders the
    // first pass wrote.
    EXPECT_EQ(maskSecrets(once, secrets), once);
}

TEST(MaskSecrets, filledTextsShowAsWritten_nextToAnEscapedEcho)
{
    const std::vector<Secret> secrets = key(QStringLiteral("a/b"));
    // The sent address is swapped for its template; the other echoes, a JSON \/ and a
    // percent-encoded %2F, are masked as forms of the key.
    const std::vector<FilledText> filled{{QStringLiteral("http://127.0.0.1/r?key=a/b"),
                                          QStringLiteral("http://127.0.0.1/r?key=%env:K%")}};
    EXPECT_EQ(maskSecrets(QStringLiteral("http://127.0.0.1/r?key=a/b said \"a\\/b\" and a%2Fb"),
                          secrets, filled),
              QStringLiteral("http://127.0.0.1/r?key=%env:K% said \"%env:K%\" and %env:K%"));
}

TEST(SecretForms, findIn_givesTheWholeForm_fromWhereItIsAskedFor)
{
    const SecretForms forms(QString::fromUtf8("\xC3\xA9 x"));
    const QString text = QStringLiteral("\\u00E9 x, \\x5Cu00e9+x and %C3%A9%20x");
    // findIn gives the start and exclusive end of the next form at or after the given position, or
    // a start of -1 when none is left; here the escaped form spans 0 to 8, the one with + for the
    // space 10 to 21, and the percent-encoded one 26 to the end.
    const auto first = forms.findIn(text);
    EXPECT_EQ(first.start, 0);
    EXPECT_EQ(first.end, 8);
    const auto second = forms.findIn(text, first.end);
    EXPECT_EQ(second.start, 10);
    EXPECT_EQ(second.end, 21);
    const auto third = forms.findIn(text, second.end);
    EXPECT_EQ(third.start, 26);
    EXPECT_EQ(third.end, text.size());
    EXPECT_EQ(forms.findIn(text, third.end).start, -1);
}

} // namespace
