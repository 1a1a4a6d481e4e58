// SPDX-License-Identifier: GPL-3.0-or-later
// Keys for %env:NAME%: the environment first, then the keyring, and what each failure says.
#include "random_source/EnvironmentSecrets.h"
#include "random_source/RequestPlan.h"

#include "random_source/Error.h"
#include "tests/support/ErrorKindOf.h"
#include "tests/support/FakeSecretStore.h"
#include "tests/support/LineService.h"
#include "tests/support/QStringPrinter.h"
#include "tests/support/ScopedVariable.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace quenlar;
using namespace quenlar::test;

namespace {

// Checks how %env:NAME% placeholders are found and filled in a planned request. keyNames collects
// the names from loose texts or from a service's address, data and headers. withEnvironment fills
// each name from the environment and falls back to a FakeSecretStore when the variable is unset or
// empty. It records every value it used in secrets, so that maskSecrets can hide it later, and
// otherwise throws an Error whose kind and wording the tests compare. Each case sets or unsets
// QUENLAR_LOOKUP_KEY through a ScopedVariable before the call.
const char* const kName = "QUENLAR_LOOKUP_KEY";

ServiceInfo keyedService()
{
    ServiceInfo s = lineService(QStringLiteral("Keyed"), QStringLiteral("http://127.0.0.1/r"));
    // planRequest(s, 4) turns %amount% into 4, so a filled request's data reads "n=4&key="
    // followed by the key.
    s.Data = QStringLiteral("n=%amount%&key=%env:QUENLAR_LOOKUP_KEY%");
    return s;
}

TEST(KeyNames, eachNameOnceInOrder_emptyAndUnclosedNamesLeftOut)
{
    struct Case {
        const char* name;
        QStringList texts;
        QStringList names;
    };
    // The "env:" prefix matches in any case (%ENV:A% counts as A), but the name keeps its own
    // case. A repeated name is listed once, where it first appears, reading the texts in order:
    // acrossTexts meets B, then A, then B again and gives {B, A}.
    const Case cases[] = {
        {"none", {"n=%amount%", ""}, {}},
        {"oneTwice", {"k=%env:A%&again=%ENV:A%"}, {"A"}},
        {"acrossTexts", {"http://h/%env:B%", "k=%env:A%", "%env:B%"}, {"B", "A"}},
        {"emptyName", {"%env:%%env:C%"}, {"C"}},
        {"unclosed", {"k=%env:D"}, {}},
        {"caseOfTheNameKept", {"%env:key%%env:KEY%"}, {"key", "KEY"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(keyNames(c.texts), c.names) << "case: " << c.name;
}

TEST(KeyNames, ofAService_readsAddressDataAndHeaders)
{
    ServiceInfo s = keyedService();
    s.URL = QStringLiteral("http://127.0.0.1/%env:ACCOUNT%");
    s.Headers = {{QStringLiteral("x-api-key"), QStringLiteral("%env:HEADER_KEY%")}};
    // The expected order is the address first, then the data, then the header values.
    EXPECT_EQ(keyNames(s), (QStringList{"ACCOUNT", "QUENLAR_LOOKUP_KEY", "HEADER_KEY"}));
}

struct SourceCase {
    const char* name;
    // An engaged empty string is a variable that is set but empty, which this code treats as a
    // different case from an unset one.
    std::optional<QString> environment; // nothing: unset
    std::optional<QString> stored;      // nothing: the keyring holds none
    // When engaged, the fake keyring is given a SecretResult of this state in place of its stored
    // keys.
    std::optional<SecretResult::State> keyringDown;
    QString sent;          // the key that goes into the request; empty: refused
    QStringList inMessage; // when refused
    // Whether the fake keyring recorded any read during the call.
    bool keyringAsked;
};

TEST(FillEnvironment, takesTheEnvironmentFirstThenTheKeyring)
{
    // The environment wins only when it holds a non-empty value. An empty variable falls through
    // to the keyring as an unset one does, and an empty keyring value is refused like a missing
    // one.
    const SourceCase cases[] = {
        {"environmentWins", "from-env", "from-keyring", {}, "from-env", {}, false},
        {"emptyVariable_keyring", "", "from-keyring", {}, "from-keyring", {}, true},
        {"unsetVariable_keyring", {}, "from-keyring", {}, "from-keyring", {}, true},
        {"inNeither",
         {},
         {},
         {},
         {},
         {"QUENLAR_LOOKUP_KEY, which is not set", "keyring holds no"},
         true},
        {"emptyInTheKeyring", {}, "", {}, {}, {"keyring holds no key QUENLAR_LOOKUP_KEY"}, true},
        {"noKeyring",
         {},
         "from-keyring",
         SecretResult::State::Unavailable,
         {},
         {"no keyring is available", "no Secret Service here",
          "set QUENLAR_LOOKUP_KEY in the environment"},
         true},
        {"keyringRefuses",
         "",
         "from-keyring",
         SecretResult::State::Failed,
         {},
         {"which is empty", "could not be read from the keyring: locked"},
         true},
    };
    for (const SourceCase& c : cases) {
        // The optional keeps the ScopedVariable alive for the whole iteration; emplacing
        // std::nullopt makes the variable unset for this case.
        std::optional<ScopedVariable> variable;
        if (c.environment)
            variable.emplace(kName, *c.environment);
        else
            variable.emplace(kName, std::nullopt);
        // A fresh fake per case, so reads and keys from earlier cases do not count toward
        // keyringAsked.
        FakeSecretStore keyring;
        if (c.stored)
            keyring.keys.insert(QString::fromLatin1(kName), *c.stored);
        if (c.keyringDown)
            keyring.down = SecretResult{*c.keyringDown,
                                        {},
                                        *c.keyringDown == SecretResult::State::Unavailable
                                            ? QStringLiteral("no Secret Service here")
                                            : QStringLiteral("locked")};
        const ServiceInfo s = keyedService();
        std::vector<Secret> secrets;
        std::optional<RequestPlan> filled;
        // caught runs the call and hands back the Error it threw, or nothing; filled stays empty
        // when it throws.
        const auto error =
            caught([&] { filled = withEnvironment(planRequest(s, 4), s.Name, secrets, &keyring); });
        EXPECT_EQ(!keyring.reads.isEmpty(), c.keyringAsked) << "case: " << c.name;
        if (c.sent.isEmpty()) {
            ASSERT_TRUE(error) << "case: " << c.name;
            // Every refusal in the table has the same kind, whatever the source of the failure.
            EXPECT_EQ(error->kind(), ErrorKind::InvalidUseOfNull) << "case: " << c.name;
            for (const QString& part : c.inMessage)
                EXPECT_TRUE(error->message().contains(part))
                    << "case: " << c.name << ": " << error->what()
                    << "\nlacks: " << part.toStdString();
            EXPECT_TRUE(error->message().contains(QStringLiteral("\"Keyed\"")))
                << "case: " << c.name;
            // The stored keyring value must not leak into the message, even when the keyring held
            // one and the read failed.
            EXPECT_FALSE(error->message().contains(QStringLiteral("from-keyring")))
                << "case: " << c.name;
            continue;
        }
        ASSERT_FALSE(error) << "case: " << c.name << ": " << error->what();
        EXPECT_EQ(filled->data, "n=4&key=" + c.sent) << "case: " << c.name;
        // A keyring's key is a secret as an environment value is: masked wherever it shows.
        ASSERT_EQ(secrets.size(), 1u) << "case: " << c.name;
        // Masking puts the placeholder text back where the value stood.
        EXPECT_EQ(maskSecrets(QStringLiteral("the service said: bad key ") + c.sent, secrets),
                  QStringLiteral("the service said: bad key %env:QUENLAR_LOOKUP_KEY%"))
            << "case: " << c.name;
    }
}

TEST(FillEnvironment, withoutAKeyring_saysWhatItAlwaysSaid)
{
    const ScopedVariable unset(kName, std::nullopt);
    const ServiceInfo s = keyedService();
    std::vector<Secret> secrets;
    // withEnvironment is called here without a keyring argument.
    const auto error = caught([&] { withEnvironment(planRequest(s, 4), s.Name, secrets); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message(),
              "service \"Keyed\" needs the environment variable QUENLAR_LOOKUP_KEY, which is not "
              "set");
}

TEST(FillEnvironment, lineBreakInAKeyringKey_isRefusedForAHeaderAsForAVariable)
{
    const ScopedVariable unset(kName, std::nullopt);
    FakeSecretStore keyring;
    keyring.keys.insert(QString::fromLatin1(kName), QStringLiteral("one\ntwo"));
    ServiceInfo s = keyedService();
    // The data no longer holds the placeholder, so only the header carries the key.
    s.Data = QStringLiteral("n=%amount%");
    s.Headers = {{QStringLiteral("x-api-key"), QStringLiteral("%env:QUENLAR_LOOKUP_KEY%")}};
    std::vector<Secret> secrets;
    const auto error =
        caught([&] { withEnvironment(planRequest(s, 4), s.Name, secrets, &keyring); });
    ASSERT_TRUE(error);
    // The kind here is InvalidArgument, not the InvalidUseOfNull that a missing key gives.
    EXPECT_EQ(error->kind(), ErrorKind::InvalidArgument);
    EXPECT_EQ(error->message(), "service \"Keyed\" cannot send the keyring's key "
                                "QUENLAR_LOOKUP_KEY in its headers: the value holds a line break");
}

} // namespace
