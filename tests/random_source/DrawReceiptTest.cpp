// SPDX-License-Identifier: GPL-3.0-or-later
// The lists drawn from, and the receipts of fair draws: read back, verified, and found out when
// tampered with.
#include "random_source/DrawReceipt.h"
#include "random_source/EntryList.h"
#include "random_source/Error.h"

#include "tests/support/ErrorKindOf.h"
#include "tests/support/QStringPrinter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace quenlar;
using quenlar::test::kindOf;

namespace {

// Collects every entry by index, so a whole list compares as one vector.
std::vector<std::string> entriesOf(const EntryList& list)
{
    std::vector<std::string> entries;
    for (std::uint64_t i = 0; i < list.size(); ++i)
        entries.emplace_back(list.entry(i));
    return entries;
}

// Lines split at '\n' only, and a '\r' directly before it is dropped while a '\r' elsewhere stays.
// A final break adds no empty entry. Empty lines in between, and a text that is only '\n', give
// empty entries of their own. Duplicates are kept.
TEST(EntryList, eachLineIsAnEntry_withoutItsLineBreak)
{
    struct Case {
        const char* name;
        QByteArray text;
        std::vector<std::string> entries;
    };
    const Case cases[] = {
        {"empty", "", {}},
        {"oneWithoutBreak", "Ann", {"Ann"}},
        {"oneWithBreak", "Ann\n", {"Ann"}},
        {"lastWithoutBreak", "Ann\nBob", {"Ann", "Bob"}},
        {"duplicatesKept", "Ann\nAnn\n", {"Ann", "Ann"}},
        {"windowsBreaks", "Ann\r\nBob\r\n", {"Ann", "Bob"}},
        {"windowsLastWithoutBreak", "Ann\r\nBob", {"Ann", "Bob"}},
        {"emptyLinesAreEntries", "Ann\n\nBob\n\n", {"Ann", "", "Bob", ""}},
        {"onlyABreak", "\n", {""}},
        {"returnInsideKept", "A\rB\n", {"A\rB"}},
        {"utf8Kept", "Zoë\n李\n", {"Zoë", "李"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(entriesOf(EntryList(c.text)), c.entries) << "case: " << c.name;
}

TEST(EntryList, sha256_ofTheBytesAsRead_andTheFirstLineThatIsNoUtf8)
{
    EXPECT_EQ(EntryList("abc").sha256(),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_NE(EntryList("abc\n").sha256(), EntryList("abc").sha256());
    EXPECT_EQ(EntryList("Zoë\nBob\n").firstNonUtf8Line(), 0u);
    EXPECT_EQ(EntryList("Ann\nZo\xEB\nBob\n").firstNonUtf8Line(), 2u);
}

// A receipt of a draw from values of a generator, as the tool writes one.
DrawReceipt receiptOf(const DrawShape& shape, const EntryList* list, std::int64_t low,
                      std::int64_t high, unsigned seed)
{
    // The draw asks for values until it is complete. Each value is recorded as the service gave
    // it, then fed to the draw shifted down by low, so the draw sees only 0 to high - low.
    DrawReceipt r;
    r.shape = shape;
    r.serviceName = QStringLiteral("Local integers");
    r.valueMin = low;
    r.valueMax = high;
    r.requests = {{QStringLiteral("get"),
                   QStringLiteral("http://127.0.0.1:8642/integers?num=9&key=%env:KEY%"),
                   {}}};
    std::mt19937 engine(seed);
    // The draw is sized to the number of values the service can give, high - low + 1. For the full
    // int32 range that is 4294967296, counted in uint64.
    FairDraw draw = shape.makeDraw(std::uint64_t(high - low) + 1);
    while (!draw.complete()) {
        // next() is drained first, because a further value is drawn only when the draw is still
        // incomplete after that.
        while (draw.next()) {
        }
        if (draw.complete())
            break;
        const std::int64_t value = std::uniform_int_distribution<std::int64_t>(low, high)(engine);
        r.values.push_back(value);
        draw.add(std::uint64_t(value - low));
    }
    // Results, bit count and entropy all come from the recorded values and the shape, so the
    // receipt is consistent and verifies. Without a list, the hash is left empty.
    r.results = drawnResults(shape, r.values, low, high, list);
    r.bits = draw.bitsUsed();
    r.entropy = shape.entropy();
    r.inputSha256 = list ? list->sha256() : QString();
    r.time = QStringLiteral("2026-12-14T09:30:12+01:00");
    return r;
}

// Seven names: the pick of three below and the shuffle both draw from them.
const EntryList kNames(QByteArray("Ann\nBob\nCem\nDua\nEli\nFay\nGus\n"));

DrawShape pickOfNames()
{
    DrawShape shape;
    shape.mode = DrawShape::Mode::Pick;
    shape.pick = 3;
    shape.listEntries = kNames.size();
    return shape;
}

DrawShape lottery()
{
    DrawShape shape;
    shape.mode = DrawShape::Mode::Pick;
    shape.ranged = true;
    shape.low = 1;
    shape.high = 49;
    shape.pick = 6;
    return shape;
}

DrawShape passwords()
{
    DrawShape shape;
    shape.mode = DrawShape::Mode::Strings;
    shape.count = 3;
    shape.length = 12;
    shape.alphabet = DrawShape::charactersOf(QStringLiteral("abcdefghij€李"));
    return shape;
}

DrawShape dice()
{
    DrawShape shape;
    shape.mode = DrawShape::Mode::Numbers;
    shape.low = 1;
    shape.high = 6;
    shape.count = 10;
    return shape;
}

DrawShape shuffleOfNames()
{
    DrawShape shape;
    shape.mode = DrawShape::Mode::Shuffle;
    shape.listEntries = kNames.size();
    return shape;
}

TEST(DrawReceipt, writtenAndReadBack_verifies)
{
    struct Case {
        const char* name;
        DrawShape shape;
        const EntryList* list;
        std::int64_t low;
        std::int64_t high;
    };
    const Case cases[] = {
        {"pickOfNames", pickOfNames(), &kNames, 0, 255},
        {"shuffleOfNames", shuffleOfNames(), &kNames, 0, 1},
        {"lottery", lottery(), nullptr, -2147483647 - 1, 2147483647},
        {"passwords", passwords(), nullptr, 0, 1000},
        {"dice", dice(), nullptr, 1, 6},
    };
    // Each receipt must verify as written, then again after a trip through JSON with its fields
    // unchanged. The service ranges cover 256 values, two values, the whole int32 range and ranges
    // matching the shape.
    for (const Case& c : cases) {
        const DrawReceipt written = receiptOf(c.shape, c.list, c.low, c.high, 5);
        ASSERT_EQ(receiptDifference(written, c.list), std::nullopt) << "case: " << c.name;
        const DrawReceipt read = DrawReceipt::fromJson(written.toJson());
        EXPECT_EQ(receiptDifference(read, c.list), std::nullopt) << "case: " << c.name;
        EXPECT_EQ(read.values, written.values) << "case: " << c.name;
        EXPECT_EQ(read.results, written.results) << "case: " << c.name;
        EXPECT_EQ(read.requests, written.requests) << "case: " << c.name;
        EXPECT_EQ(read.shape.modeName(), c.shape.modeName()) << "case: " << c.name;
        EXPECT_EQ(read.shape.alphabet, c.shape.alphabet) << "case: " << c.name;
        EXPECT_EQ(read.time, written.time) << "case: " << c.name;
        EXPECT_EQ(read.results.size(), c.shape.results()) << "case: " << c.name;
    }
    // A lottery's results are its numbers, each once.
    const DrawReceipt six = receiptOf(lottery(), nullptr, 0, 255, 9);
    std::set<int> numbers;
    for (const QString& r : six.results)
        numbers.insert(r.toInt());
    EXPECT_EQ(numbers.size(), 6u);
    EXPECT_GE(*numbers.begin(), 1);
    EXPECT_LE(*numbers.rbegin(), 49);
}

TEST(DrawReceipt, tampered_saysTheFirstDifference)
{
    struct Case {
        const char* name;
        std::function<void(DrawReceipt&)> tamper;
        const EntryList* list;
        const char* difference;
    };
    // Eight names rather than seven, so this list's hash differs from that of kNames.
    const EntryList otherNames(QByteArray("Ann\nBob\nCem\nDua\nEli\nFay\nGus\nHal\n"));
    const Case cases[] = {
        {"valueOutsideTheLimits", [](DrawReceipt& r) { r.values[1] = 256; }, &kNames,
         "value 2, 256, lies outside the limits 0 to 255 of service \"Local integers\""},
        {"valueChanged",
         [](DrawReceipt& r) {
             // Every bit of the first value flipped: the first result moves.
             r.values[0] = 255 - r.values[0];
         },
         &kNames, "result 1 is \""},
        {"valueRemoved", [](DrawReceipt& r) { r.values.pop_back(); }, &kNames,
         "values carry 64 bits, but its 7 values carry 56"},
        {"valueRemovedBitsToo",
         [](DrawReceipt& r) {
             // Removing a value and lowering the bit count by its eight bits keeps the two
             // consistent, so what is found is the shortfall itself.
             r.values.pop_back();
             r.bits -= 8;
         },
         &kNames, "its 7 values are too few for the draw"},
        {"valueAdded",
         [](DrawReceipt& r) {
             // An extra value with its eight bits added: the draw was already complete after the
             // eighth value, so the ninth is surplus.
             r.values.push_back(7);
             r.bits += 8;
         },
         &kNames, "the draw is complete after 8 of its 9 values"},
        {"anotherList", [](DrawReceipt&) {}, &otherNames, "the list given is another"},
        {"noList", [](DrawReceipt&) {}, nullptr, "it is of a list, and no list was given"},
        {"resultChanged", [](DrawReceipt& r) { r.results[2] = QStringLiteral("Zed"); }, &kNames,
         "result 3 is \"Zed\", but its values give \""},
        {"resultsSwapped", [](DrawReceipt& r) { std::swap(r.results[0], r.results[1]); }, &kNames,
         "result 1 is \""},
        {"resultAdded", [](DrawReceipt& r) { r.results.push_back(QStringLiteral("Hal")); }, &kNames,
         "it records 4 results, but its values give 3"},
        {"pickChanged", [](DrawReceipt& r) { r.shape.pick = 2; }, &kNames,
         "it says the draw carries"},
        {"entriesChanged", [](DrawReceipt& r) { r.shape.listEntries = 6; }, &kNames,
         "it says its list holds 6 entries, but the list of its SHA-256 holds 7"},
        {"laterMethod", [](DrawReceipt& r) { r.version = 2; }, &kNames,
         "its method \"interval\" version 2 is not one this program knows"},
    };
    const DrawReceipt original = receiptOf(pickOfNames(), &kNames, 0, 255, 3);
    // Three of seven: 7.1 bits, and 63 more at most, in eight-bit values.
    ASSERT_EQ(original.values.size(), 8u);
    for (const Case& c : cases) {
        // Each case tampers with its own copy, so changes never carry over from one case to the
        // next.
        DrawReceipt r = original;
        c.tamper(r);
        const std::optional<QString> difference = receiptDifference(r, c.list);
        ASSERT_TRUE(difference) << "case: " << c.name;
        // Messages are matched by their start or a fragment, since some go on to quote results
        // that depend on the drawn values.
        EXPECT_TRUE(difference->contains(QString::fromUtf8(c.difference)))
            << "case: " << c.name << ": " << difference->toStdString();
        // Through JSON the same.
        EXPECT_EQ(receiptDifference(DrawReceipt::fromJson(r.toJson()), c.list), difference)
            << "case: " << c.name;
    }
}

TEST(DrawReceipt, notAReceipt_namesTheField)
{
    // Each case breaks one field in the JSON of a valid dice receipt. Reading it back must raise
    // InvalidArgument with a message naming the field, using a dotted path for nested fields such
    // as range.low.
    const QJsonObject good =
        QJsonDocument::fromJson(receiptOf(dice(), nullptr, 1, 6, 1).toJson()).object();
    struct Case {
        const char* name;
        std::function<void(QJsonObject&)> change;
        const char* message;
    };
    const Case cases[] = {
        {"noValues", [](QJsonObject& o) { o.remove("values"); }, "\"values\" is missing"},
        {"valuesNoList", [](QJsonObject& o) { o["values"] = 5; }, "\"values\" is no list"},
        {"fraction",
         [](QJsonObject& o) {
             QJsonArray v = o["values"].toArray();
             v[0] = 2.5;
             o["values"] = v;
         },
         "value 1 is no whole number"},
        {"noRange", [](QJsonObject& o) { o.remove("range"); }, "\"range\" is missing"},
        {"noLow",
         [](QJsonObject& o) {
             QJsonObject range = o["range"].toObject();
             range.remove("low");
             o["range"] = range;
         },
         "\"range.low\" is missing"},
        {"unknownMode", [](QJsonObject& o) { o["mode"] = "bingo"; }, "its mode \"bingo\" is none"},
        {"noServiceMax",
         [](QJsonObject& o) {
             QJsonObject service = o["service"].toObject();
             service.remove("max");
             o["service"] = service;
         },
         "\"service.max\" is missing"},
        {"textResult",
         [](QJsonObject& o) {
             QJsonArray results = o["results"].toArray();
             results[0] = "one";
             o["results"] = results;
         },
         "result 1 is no whole number"},
        {"noTime", [](QJsonObject& o) { o.remove("time"); }, "\"time\" is missing"},
    };
    for (const Case& c : cases) {
        QJsonObject changed = good;
        c.change(changed);
        QString message;
        EXPECT_EQ(kindOf([&] {
                      // The Error is caught only to keep its message, then rethrown so that kindOf
                      // still sees its kind.
                      try {
                          DrawReceipt::fromJson(QJsonDocument(changed).toJson());
                      } catch (const Error& e) {
                          message = e.message();
                          throw;
                      }
                  }),
                  ErrorKind::InvalidArgument)
            << "case: " << c.name;
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.message)))
            << "case: " << c.name << ": " << message.toStdString();
    }
    // Text that isn't JSON at all, and JSON that is an array rather than an object, are both
    // rejected as InvalidArgument.
    EXPECT_EQ(kindOf([] { DrawReceipt::fromJson("[1, 2"); }), ErrorKind::InvalidArgument);
    EXPECT_EQ(kindOf([] { DrawReceipt::fromJson("[1, 2]"); }), ErrorKind::InvalidArgument);
}

} // namespace
