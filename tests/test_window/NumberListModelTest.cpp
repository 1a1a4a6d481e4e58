// SPDX-License-Identifier: GPL-3.0-or-later
// The list model's total: 32 bits up to 32,767 entries, 64 bits beyond.
#include "test_window/NumberListModel.h"
#include "random_source/Error.h"
#include "tests/support/ErrorKindOf.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <vector>

using namespace quenlar;

namespace {

// A run of `count` equal entries, each holding `value`.
struct Block {
    int count;
    double value;
};

// One total case: the entries to append and either the exact total expected or no value, meaning
// total() must raise Overflow.
struct TotalCase {
    const char* name;
    std::vector<Block> blocks;         // appended in order
    std::optional<std::int64_t> total; // nothing: the total raises Overflow
    // Text the Overflow message must contain. It is only read when `total` holds no value.
    const char* bitsInMessage = "";
};

// Names the case where GoogleTest lists the tests.
void PrintTo(const TotalCase& c, std::ostream* out)
{
    *out << c.name;
}

// Parameterised over TotalCase so that each case appears under its own name in the test list.
class NumberListTotal : public ::testing::TestWithParam<TotalCase> {
protected:
    // The same entries appended block by block, or one at a time.
    static void fill(NumberListModel& model, const std::vector<Block>& blocks, bool oneByOne)
    {
        // Both ways of filling must reach the same total, so the batch and single-value append
        // paths are each checked against the same expectation.
        for (const Block& b : blocks) {
            if (oneByOne) {
                for (int i = 0; i < b.count; ++i)
                    model.append(b.value);
            } else {
                // The batch path appends a vector of `count` copies in one call.
                model.append(std::vector<double>(std::size_t(b.count), b.value));
            }
        }
    }
};

TEST_P(NumberListTotal, total_isExactOrRaisesOverflowNamingTheTotal)
{
    const TotalCase& c = GetParam();
    // Each case runs twice on a fresh model, first with batch appends and then one value at a
    // time.
    for (const bool oneByOne : {false, true}) {
        NumberListModel model;
        fill(model, c.blocks, oneByOne);
        // Calling total() inside test::caught keeps a raised Error as a value instead of ending
        // the test.
        const std::optional<Error> error = test::caught([&] { (void)model.total(); });
        if (c.total) {
            // The streamed text is only evaluated when the expectation fails, which is exactly
            // when `error` holds a value, so dereferencing it there is sound.
            EXPECT_FALSE(error) << "one by one: " << oneByOne << ": " << error->what();
            // total() is called a second time only when the first call raised nothing.
            if (!error) {
                EXPECT_EQ(model.total(), *c.total) << "one by one: " << oneByOne;
            }
        } else {
            // ASSERT stops this case here, because the checks below dereference `error`.
            ASSERT_TRUE(error) << "one by one: " << oneByOne;
            EXPECT_EQ(error->kind(), ErrorKind::Overflow);
            // The message must begin with the list's own prefix and then name the width, 32-bit or
            // 64-bit, whose range was passed.
            EXPECT_TRUE(error->message().startsWith("the total of the listed numbers: "))
                << error->what();
            EXPECT_TRUE(error->message().contains(c.bitsInMessage)) << error->what();
        }
    }
}

// 32,767 entries of 65,538 make 2,147,483,646, one below the largest 32-bit integer.
INSTANTIATE_TEST_SUITE_P(
    Cases, NumberListTotal,
    ::testing::Values(
        TotalCase{"lastNarrowEntry_fits", {{32767, 65538}}, 2147483646},
        TotalCase{"lastNarrowEntry_overflows32Bits",
                  {{32766, 65538}, {1, 65540}},
                  std::nullopt,
                  "32-bit"},
        TotalCase{"firstWideEntry_beyond32Bits", {{32767, 65538}, {1, 2}}, 2147483648},
        TotalCase{"earlyOverflow_stillRaisedAtTheLastNarrowEntry",
                  {{2, 2e9}, {32765, 0}},
                  std::nullopt,
                  "32-bit"},
        TotalCase{"earlyOverflow_gonePastTheLastNarrowEntry", {{2, 2e9}, {32766, 0}}, 4000000000},
        TotalCase{"longNegativeList", {{40000, -100000}}, -4000000000},
        TotalCase{"longList_exactWhereADoubleIsNot",
                  {{32767, 1e14}, {1, 1}, {1, 1e14}},
                  3276800000000000001},
        TotalCase{
            "longList_beyond64Bits", {{1, 9e18}, {32767, 0}, {1, 9e18}}, std::nullopt, "64-bit"},
        TotalCase{"longList_entryBeyond64Bits", {{32768, 0}, {1, 1e19}}, std::nullopt, "64-bit"}),
    [](const ::testing::TestParamInfo<TotalCase>& info) { return std::string(info.param.name); });

// The 32,768 entries of 1e14 put the model past the narrow limit, so the overflow seen comes from
// the 64-bit total: 3.2768e18 plus 9e18 exceeds 2^63.
TEST(NumberListModel, clear_startsBothTotalsAfresh)
{
    NumberListModel model;
    model.append(std::vector<double>(32768, 1e14));
    model.append(9e18); // the total passes 2^63
    ASSERT_TRUE(test::caught([&] { (void)model.total(); }));
    // After clear(), the total must be 0 again.
    model.clear();
    EXPECT_EQ(model.total(), 0);
    // Another 32,768 entries are added, this time of 3, giving 98,304. This shows that neither
    // total keeps anything from before the clear.
    model.append(std::vector<double>(32768, 3));
    EXPECT_EQ(model.total(), 98304);
}

} // namespace
