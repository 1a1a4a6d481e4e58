// SPDX-License-Identifier: GPL-3.0-or-later
// OnDemandSecretStore: made at its first question, and a keyring that is not there is not asked
// again within a short run, and asked again in a long one.
#include "platform/OnDemandSecretStore.h"
#include "tests/support/FakeSecretStore.h"
#include "tests/support/QStringPrinter.h"

#include <gtest/gtest.h>

#include <memory>

namespace quenlar {
namespace {

using State = SecretResult::State;

TEST(OnDemandSecretStore, madeAtTheFirstQuestionOnce_andEveryOtherAnswerIsAskedAgain)
{
    int made = 0;
    test::FakeSecretStore* fake = nullptr;
    OnDemandSecretStore store([&] {
        ++made;
        auto inner = std::make_unique<test::FakeSecretStore>();
        fake = inner.get();
        return OnDemandSecretStore::Made{std::move(inner), {}};
    });
    EXPECT_EQ(made, 0);

    EXPECT_EQ(store.write(QStringLiteral("A"), QStringLiteral("1")).state, State::Done);
    const SecretResult found = store.read(QStringLiteral("A"));
    EXPECT_EQ(found.state, State::Done);
    EXPECT_EQ(found.value, QStringLiteral("1"));
    EXPECT_EQ(store.remove(QStringLiteral("A")).state, State::Done);
    EXPECT_EQ(store.read(QStringLiteral("A")).state, State::Missing);
    // A keyring that refused once may answer the next question.
    fake->down = SecretResult{State::Failed, {}, QStringLiteral("locked")};
    EXPECT_EQ(store.read(QStringLiteral("A")).state, State::Failed);
    fake->down.reset();
    EXPECT_EQ(store.read(QStringLiteral("A")).state, State::Missing);
    EXPECT_EQ(fake->reads.size(), 4);
    EXPECT_EQ(made, 1);
}

struct UnavailableCase {
    const char* name;
    bool made; // the store is made and answers Unavailable; else it cannot be made at first
    OnDemandSecretStore::Unavailable keeps;
};

class OnDemandSecretStoreUnavailable : public ::testing::TestWithParam<UnavailableCase> {};

TEST_P(OnDemandSecretStoreUnavailable, isKeptForTheRun_orAskedAgainAsTheProgramChooses)
{
    const UnavailableCase& c = GetParam();
    const bool forTheRun = c.keeps == OnDemandSecretStore::Unavailable::ForTheRun;
    const QString why = QStringLiteral("no Secret Service here");
    int made = 0;
    test::FakeSecretStore* fake = nullptr;
    OnDemandSecretStore store(
        [&] {
            ++made;
            // A store that cannot be made at first can be at the second try.
            if (!c.made && made == 1)
                return OnDemandSecretStore::Made{nullptr, why};
            auto inner = std::make_unique<test::FakeSecretStore>();
            if (c.made)
                inner->down = SecretResult{State::Unavailable, {}, why};
            fake = inner.get();
            return OnDemandSecretStore::Made{std::move(inner), {}};
        },
        c.keeps);

    const SecretResult first = store.read(QStringLiteral("A"));
    EXPECT_EQ(first.state, State::Unavailable);
    EXPECT_EQ(first.problem, why);
    // Were it asked again, it would now answer.
    if (fake)
        fake->down.reset();
    const SecretResult written = store.write(QStringLiteral("A"), QStringLiteral("1"));
    const SecretResult read = store.read(QStringLiteral("A"));
    const SecretResult removed = store.remove(QStringLiteral("A"));
    if (forTheRun) {
        for (const SecretResult& later : {written, read, removed}) {
            EXPECT_EQ(later.state, State::Unavailable);
            EXPECT_EQ(later.problem, why);
        }
        EXPECT_EQ(made, 1);
        if (fake) {
            EXPECT_EQ(fake->reads.size(), 1);
            EXPECT_TRUE(fake->keys.isEmpty());
        }
    } else {
        EXPECT_EQ(written.state, State::Done);
        EXPECT_EQ(read.state, State::Done);
        EXPECT_EQ(read.value, QStringLiteral("1"));
        EXPECT_EQ(removed.state, State::Done);
        ASSERT_NE(fake, nullptr);
        EXPECT_TRUE(fake->keys.isEmpty());
        // Made once it could be, and kept from then on.
        EXPECT_EQ(made, c.made ? 1 : 2);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, OnDemandSecretStoreUnavailable,
    ::testing::Values(UnavailableCase{"storeAnswersUnavailable_forTheRun", true,
                                      OnDemandSecretStore::Unavailable::ForTheRun},
                      UnavailableCase{"storeCannotBeMade_forTheRun", false,
                                      OnDemandSecretStore::Unavailable::ForTheRun},
                      UnavailableCase{"storeAnswersUnavailable_untilAskedAgain", true,
                                      OnDemandSecretStore::Unavailable::UntilAskedAgain},
                      UnavailableCase{"storeCannotBeMade_untilAskedAgain", false,
                                      OnDemandSecretStore::Unavailable::UntilAskedAgain}),
    [](const auto& info) { return info.param.name; });

} // namespace
} // namespace quenlar
