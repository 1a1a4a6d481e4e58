// SPDX-License-Identifier: GPL-3.0-or-later
// The request for a batch before it is sent: its plan, the environment's values in it, and what
// sending it asks of a request object.
#include "random_source/RequestPlan.h"

#include "random_source/Error.h"
#include "tests/support/ErrorKindOf.h"
#include "tests/support/FakeHttpRequest.h"
#include "tests/support/LineService.h"
#include "tests/support/QStringPrinter.h"
#include "tests/support/ScopedVariable.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

using namespace quenlar;
using namespace quenlar::test;

namespace {

using Verb = RequestPlan::Verb;

// Builds the line service every case starts from, with the given request type, data template and
// headers. Its number limits of -5 and 250 are what %lowerlimit% and %upperlimit% become below.
// Its amount limits come from lineService, and the cases rely on them clamping a length of 0 to 1
// and a length of 5000 to 100.
ServiceInfo service(QString type, QString data, std::vector<RequestHeader> headers = {})
{
    ServiceInfo s = lineService(QStringLiteral("svc"), QStringLiteral("http://127.0.0.1/r"));
    s.RequestType = std::move(type);
    s.Data = std::move(data);
    s.Headers = std::move(headers);
    s.Number = {-5, 250};
    return s;
}

// ---------------------------------------------------------------- planRequest

struct PlanCase {
    const char* name;
    ServiceInfo service;
    // The length asked for, before planRequest fits it into the service's amount limits.
    std::int32_t bufferLength;
    Verb verb;
    // The expected batch size after fitting, which is also what %amount% becomes.
    std::int32_t batch;
    // The expected address: for a GET, the URL, a '?' and the filled data; for any other verb, the
    // URL alone.
    QString address;
    QString body;
    // The expected headers after filling; the default is empty, matching the service helper's
    // default of no headers.
    std::vector<RequestHeader> headers = {};
};

// Returns a copy of the service with other amount limits, so that reversed limits such as {5, 1}
// can be tried.
ServiceInfo withAmount(ServiceInfo s, LimitRange amount)
{
    s.Amount = amount;
    return s;
}

// Returns a copy with another URL, to show that placeholders in the URL are not filled by
// planRequest.
ServiceInfo withUrl(ServiceInfo s, QString url)
{
    s.URL = std::move(url);
    return s;
}

class PlanRequest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(PlanRequest, fitsTheBatchAndFillsThePlaceholders)
{
    const PlanCase& c = GetParam();
    // planRequest fits the length into the amount limits and fills %amount%, %lowerlimit% and
    // %upperlimit% in the data and in header values, but not in the URL.
    const RequestPlan plan = planRequest(c.service, c.bufferLength);
    EXPECT_EQ(plan.verb, c.verb);
    // The method keeps the type string exactly as written, letter case included, while verb is
    // matched without regard to case.
    EXPECT_EQ(plan.method, c.service.RequestType);
    EXPECT_EQ(plan.batch, c.batch);
    EXPECT_EQ(plan.address(), c.address);
    EXPECT_EQ(plan.body(), c.body);
    EXPECT_EQ(plan.headers, c.headers);
}

// Reversed limits {5, 1} are fitted min first. Lengths 0 and 3 are below 5, so both become 5.
// Length 6 is not below 5 but is above 1, so it becomes 1. In placeholderTwiceAndUnknownOnes,
// "%amount%%amount%" becomes "77", while the unknown %count% and the unterminated "%amount" stay
// as written. An empty GET template still leaves the '?' on the address.
const PlanCase planCases[] = {
    {"getPutsTheDataIntoTheAddress", service("get", "n=%amount%&min=%lowerlimit%&max=%upperlimit%"),
     10, Verb::Get, 10, "http://127.0.0.1/r?n=10&min=-5&max=250", ""},
    {"postSendsTheDataAsBody", service("post", "n=%amount%"), 10, Verb::Post, 10,
     "http://127.0.0.1/r", "n=10"},
    {"verbInAnyLetterCase", service("GeT", "x"), 10, Verb::Get, 10, "http://127.0.0.1/r?x", ""},
    {"placeholdersInAnyLetterCase", service("Post", "%AMOUNT%/%LowerLimit%/%upperLIMIT%"), 7,
     Verb::Post, 7, "http://127.0.0.1/r", "7/-5/250"},
    {"placeholderTwiceAndUnknownOnes", service("get", "%amount%%amount%&%count%&%amount"), 7,
     Verb::Get, 7, "http://127.0.0.1/r?77&%count%&%amount", ""},
    {"headerValuesFilledNamesKept",
     service("get", "", {{"X-Batch", "%Amount% in %LOWERLIMIT%..%upperlimit%"}, {"Accept", "*/*"}}),
     3,
     Verb::Get,
     3,
     "http://127.0.0.1/r?",
     "",
     {{"X-Batch", "3 in -5..250"}, {"Accept", "*/*"}}},
    {"addressKeepsItsPlaceholders",
     withUrl(service("get", "n=%amount%"), "http://127.0.0.1/%amount%"), 3, Verb::Get, 3,
     "http://127.0.0.1/%amount%?n=3", ""},
    {"lengthBelowTheLimitsRaised", service("get", "n=%amount%"), 0, Verb::Get, 1,
     "http://127.0.0.1/r?n=1", ""},
    {"lengthAboveTheLimitsLowered", service("post", "n=%amount%"), 5000, Verb::Post, 100,
     "http://127.0.0.1/r", "n=100"},
    {"reversedLimitsBelowGiveMin", withAmount(service("post", "n=%amount%"), {5, 1}), 0, Verb::Post,
     5, "http://127.0.0.1/r", "n=5"},
    {"reversedLimitsBetweenGiveMin", withAmount(service("post", "n=%amount%"), {5, 1}), 3,
     Verb::Post, 5, "http://127.0.0.1/r", "n=5"},
    {"reversedLimitsAboveGiveMax", withAmount(service("post", "n=%amount%"), {5, 1}), 6, Verb::Post,
     1, "http://127.0.0.1/r", "n=1"},
    {"unknownVerbKeepsTheAddressAndTheBody", service("put", "n=%amount%"), 4, Verb::Unknown, 4,
     "http://127.0.0.1/r", "n=4"},
    {"blankAroundTheVerbMakesItUnknown", service(" get", "n=%amount%"), 4, Verb::Unknown, 4,
     "http://127.0.0.1/r", "n=4"},
};

// Each instance is named by its case name, so those names must be unique and valid as gtest
// parameter names.
INSTANTIATE_TEST_SUITE_P(Table, PlanRequest, ::testing::ValuesIn(planCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- withEnvironment

TEST(WithEnvironment, fillsDataAddressAndHeaders_andKeepsTheValuesAsSecrets)
{
    const ScopedVariable key("QUENLAR_PLAN_KEY", QStringLiteral("k-123"));
    // This value itself holds placeholders, to show that text taken from the environment is not
    // filled a second time.
    const ScopedVariable user("QUENLAR_PLAN_USER",
                              QStringLiteral("%amount%%env:QUENLAR_PLAN_KEY%"));
    // The env placeholder is matched in any letter case, as "ENV", "env" and "Env" all show.
    ServiceInfo s = service("get", "n=%amount%&key=%ENV:QUENLAR_PLAN_KEY%",
                            {{"X-User", "%env:QUENLAR_PLAN_USER%"}, {"X-N", "%amount%"}});
    // The URL carries an env placeholder, which withEnvironment fills even though planRequest
    // leaves URL placeholders alone.
    s.URL = QStringLiteral("http://127.0.0.1/%Env:QUENLAR_PLAN_KEY%/r");
    std::vector<Secret> secrets;
    // withEnvironment works on a plan whose %amount% is already filled. It replaces %env:NAME% in
    // the data, the address and the header values, and adds a Secret to the list for each
    // placeholder it fills.
    const RequestPlan filled = withEnvironment(planRequest(s, 4), s.Name, secrets);

    EXPECT_EQ(filled.address(), "http://127.0.0.1/k-123/r?n=4&key=k-123");
    // A value is taken as written: its placeholders are never filled.
    EXPECT_EQ(filled.headers, (std::vector<RequestHeader>{
                                  {"X-User", "%amount%%env:QUENLAR_PLAN_KEY%"}, {"X-N", "4"}}));
    // There is one Secret per filled placeholder, duplicates kept. The key appears twice, once for
    // the data and once for the URL, and then the user variable appears once for the header,
    // giving three entries in all.
    QStringList used;
    for (const Secret& secret : secrets)
        used << secret.name + u'=' + secret.value;
    EXPECT_EQ(used, (QStringList{"QUENLAR_PLAN_KEY=k-123", "QUENLAR_PLAN_KEY=k-123",
                                 "QUENLAR_PLAN_USER=%amount%%env:QUENLAR_PLAN_KEY%"}));
}

TEST(WithEnvironment, unsetVariable_isNamedInTheOrderDataAddressHeaders)
{
    struct Case {
        const char* name;
        QString data;
        QString url;
        QString header;
        const char* named;
    };
    // The named variable is the first one that cannot be filled, looked for in data, then the
    // address, then the headers. The test relies on none of these variable names being set in the
    // process environment.
    const Case cases[] = {
        {"dataFirst", "k=%env:QUENLAR_PLAN_UNSET_A%", "http://127.0.0.1/%env:QUENLAR_PLAN_UNSET_B%",
         "%env:QUENLAR_PLAN_UNSET_C%", "QUENLAR_PLAN_UNSET_A"},
        {"thenTheAddress", "k=1", "http://127.0.0.1/%env:QUENLAR_PLAN_UNSET_B%",
         "%env:QUENLAR_PLAN_UNSET_C%", "QUENLAR_PLAN_UNSET_B"},
        {"thenTheHeaders", "k=1", "http://127.0.0.1/r", "%env:QUENLAR_PLAN_UNSET_C%",
         "QUENLAR_PLAN_UNSET_C"},
    };
    for (const Case& c : cases) {
        // Both verbs are tried because a POST sends its data as the body, yet the data is still
        // checked first.
        for (const char* type : {"get", "post"}) {
            ServiceInfo s = service(type, c.data, {{"X-Key", c.header}});
            s.URL = c.url;
            std::vector<Secret> secrets;
            // caught returns an empty value when nothing is thrown; otherwise it holds the error
            // raised.
            const auto error = caught(
                [&] { withEnvironment(planRequest(s, 4), QStringLiteral("Keyed"), secrets); });
            ASSERT_TRUE(error) << "case: " << c.name << " " << type;
            // An unset variable is reported as InvalidUseOfNull, naming the variable and the
            // service name in double quotes.
            EXPECT_EQ(error->kind(), ErrorKind::InvalidUseOfNull)
                << "case: " << c.name << " " << type;
            EXPECT_TRUE(error->message().contains(QLatin1String(c.named)))
                << "case: " << c.name << " " << type << ": " << error->what();
            EXPECT_TRUE(error->message().contains(QStringLiteral("\"Keyed\"")))
                << "case: " << c.name << " " << type << ": " << error->what();
        }
    }
}

TEST(WithEnvironment, lineBreakInAValue_travelsOnlyInAPostBody)
{
    // The value holds a CR LF pair, which would break a request line or a header.
    const ScopedVariable broken("QUENLAR_PLAN_BROKEN", QStringLiteral("first-line\r\nsecond-line"));
    const QString variable = QStringLiteral("%env:QUENLAR_PLAN_BROKEN%");
    struct Case {
        const char* name;
        QString type;
        QString url;
        QString data;
        QString header;
        bool refused;
    };
    // Only postBody is accepted. A GET's data goes into the address, so it is refused like the
    // address itself and any header value.
    const Case cases[] = {
        {"getData", "get", "http://127.0.0.1/r", "k=" + variable, "h", true},
        {"getAddress", "get", "http://127.0.0.1/" + variable, "k=1", "h", true},
        {"postAddress", "post", "http://127.0.0.1/" + variable, "k=1", "h", true},
        {"getHeader", "get", "http://127.0.0.1/r", "k=1", variable, true},
        {"postHeader", "post", "http://127.0.0.1/r", "k=1", variable, true},
        {"postBody", "post", "http://127.0.0.1/r", "k=" + variable, "h", false},
    };
    for (const Case& c : cases) {
        ServiceInfo s = service(c.type, c.data, {{"X-Key", c.header}});
        s.URL = c.url;
        std::vector<Secret> secrets;
        std::optional<RequestPlan> filled;
        const auto error = caught(
            [&] { filled = withEnvironment(planRequest(s, 4), QStringLiteral("Keyed"), secrets); });
        // Asserted, not expected, so that error or filled is only dereferenced below when it holds
        // a value.
        ASSERT_EQ(error.has_value(), c.refused) << "case: " << c.name;
        if (c.refused) {
            const QString message = error->message();
            EXPECT_EQ(error->kind(), ErrorKind::InvalidArgument) << "case: " << c.name;
            EXPECT_TRUE(message.contains(QStringLiteral("QUENLAR_PLAN_BROKEN")))
                << "case: " << c.name << ": " << error->what();
            EXPECT_TRUE(message.contains(QStringLiteral("\"Keyed\"")))
                << "case: " << c.name << ": " << error->what();
            // The message names the variable but must not show any part of its value.
            EXPECT_FALSE(message.contains(QStringLiteral("first-line")) ||
                         message.contains(QStringLiteral("second-line")))
                << "case: " << c.name << ": " << error->what();
        } else {
            // The body carries the CR LF unchanged, and the address gets no data appended.
            EXPECT_EQ(filled->body(), "k=first-line\r\nsecond-line") << "case: " << c.name;
            EXPECT_EQ(filled->address(), "http://127.0.0.1/r") << "case: " << c.name;
        }
    }
}

// ---------------------------------------------------------------- requireSendable

TEST(RequireSendable, onlyGetAndPost_otherTypesRaiseNamingServiceAndType)
{
    // Letter case does not matter, so "POST" passes as well as "get".
    for (const char* type : {"get", "POST"})
        EXPECT_EQ(kindOf([&] { requireSendable(planRequest(service(type, ""), 1), "Svc"); }),
                  std::nullopt)
            << type;
    // A leading blank, an unknown verb and an empty type are all refused.
    for (const char* type : {"put", " get", ""}) {
        const auto error =
            caught([&] { requireSendable(planRequest(service(type, ""), 1), "Svc"); });
        ASSERT_TRUE(error) << "type: \"" << type << "\"";
        EXPECT_EQ(error->kind(), ErrorKind::InvalidArgument) << type;
        EXPECT_TRUE(error->message().contains(QStringLiteral("\"Svc\""))) << error->what();
        // The type is quoted as written, so an empty type must appear as the two quote marks "".
        EXPECT_TRUE(error->message().contains(QStringLiteral("\"%1\"").arg(type))) << error->what();
    }
}

// A line break that the catalogue wrote (as a character reference) into the address, a GET's
// data or a header value would end the request line or the header: nothing is sent.
TEST(RequireSendable, lineBreaksOnTheRequestLineOrInAHeader_areRefusedNamingTheService)
{
    struct Case {
        const char* name;
        ServiceInfo service;
        bool sendable;
        const char* named; // what the message names besides the service
    };
    const RequestHeader plain{QStringLiteral("X-Key"), QStringLiteral("k")};
    // A NUL character is refused like a line break. In nulInGetData, the check for "address" also
    // matches the longer "address with its data", so either wording passes.
    const Case cases[] = {
        {"lfInAddress", withUrl(service("get", "n=1"), QStringLiteral("http://127.0.0.1/r\nX: y")),
         false, "address"},
        {"crInGetData", service("get", QStringLiteral("n=1\rX: y")), false,
         "address with its data"},
        {"nulInGetData", service("get", QStringLiteral("n=1") + QChar(0)), false, "address"},
        {"nulInHeader",
         service("post", "n=1", {plain, {QStringLiteral("X-Id"), QStringLiteral("a") + QChar(0)}}),
         false, "X-Id"},
        // A body carries any text.
        {"lineBreakInPostBody", service("post", QStringLiteral("n=1\r\nm=2"), {plain}), true, ""},
    };
    for (const Case& c : cases) {
        // A length of 1 is enough here; only the texts matter.
        const auto error = caught([&] { requireSendable(planRequest(c.service, 1), "Svc"); });
        if (c.sendable) {
            EXPECT_FALSE(error) << "case: " << c.name;
            continue;
        }
        ASSERT_TRUE(error) << "case: " << c.name;
        EXPECT_EQ(error->kind(), ErrorKind::InvalidArgument) << "case: " << c.name;
        EXPECT_TRUE(error->message().startsWith(QStringLiteral("service \"Svc\" cannot send")))
            << error->what();
        // A sendable case never gets here, so its empty named value is never checked.
        EXPECT_TRUE(error->message().contains(QLatin1String(c.named))) << error->what();
    }
}

// ---------------------------------------------------------------- sendPlanned

TEST(SendPlanned, opensSetsTheHeadersInOrderAndTheTimeLimitAndSends)
{
    struct Case {
        const char* name;
        QString type;
        bool async;
        std::int32_t timeout; // the service's, in seconds
        // The log of calls made on the fake request, in order.
        QStringList calls;
    };
    // Headers are set in the service's order, X-B before X-A, not sorted. A POST opens the bare
    // URL and sends the filled data as the body, keeping "Post" as written. A time limit of 0 adds
    // no timeout call. A limit of 90 seconds becomes "timeout 90000 ms", set after the headers and
    // before send.
    const Case cases[] = {
        {"getSync",
         "get",
         false,
         0,
         {"open get http://127.0.0.1/r?n=3 sync", "header X-B: 3", "header X-A: a", "send "}},
        {"postAsync",
         "Post",
         true,
         0,
         {"open Post http://127.0.0.1/r async", "header X-B: 3", "header X-A: a", "send n=3"}},
        {"serviceWithATimeLimit",
         "get",
         false,
         90,
         {"open get http://127.0.0.1/r?n=3 sync", "header X-B: 3", "header X-A: a",
          "timeout 90000 ms", "send "}},
    };
    for (const Case& c : cases) {
        FakeHttpRequest request;
        ServiceInfo s = service(c.type, "n=%amount%", {{"X-B", "%amount%"}, {"X-A", "a"}});
        s.Timeout = c.timeout;
        const RequestPlan plan = planRequest(s, 3);
        // The plan keeps the service's time limit unchanged in seconds; the conversion to
        // milliseconds happens only when sending.
        EXPECT_EQ(plan.timeout, c.timeout) << "case: " << c.name;
        // Whether the request is sent sync or async comes from this argument, and it shows up at
        // the end of the "open" line.
        sendPlanned(request, plan, c.async);
        EXPECT_EQ(request.calls, c.calls) << "case: " << c.name;
    }
}

} // namespace

// ---------------------------------------------------------------- masking

namespace {

// The message after masking what a GET with the key in its address and a header filled in.
TEST(MaskSecrets, filledTextsShowAsWritten_echoesOfAValueAsItsName)
{
    struct Case {
        const char* name;
        const char* key;
        QString message;
        QString masked;
    };
    // The address as the catalogue wrote it, placeholder included. A masked message shows this
    // text wherever the filled address stood.
    const QString written = QStringLiteral("http://127.0.0.1:8642/r?n=5&key=%env:QT_MASK_KEY%");
    // The expected results show the whole filled address turned back into its written form. Any
    // other occurrence of the value becomes its placeholder. With key "7", the address is restored
    // and "7 left" becomes "%env:QT_MASK_KEY% left", while the "n=5" inside the address is
    // untouched.
    const Case cases[] = {
        // A short key leaves the rest of the address as it is.
        {"shortKeyInTheAddress", "1",
         QStringLiteral("The request to http://127.0.0.1:8642/r?n=5&key=1 failed: refused"),
         QStringLiteral("The request to ") + written + QStringLiteral(" failed: refused")},
        {"longKeyInTheAddress", "s3cr3t-Kx9",
         QStringLiteral("The request to http://127.0.0.1:8642/r?n=5&key=s3cr3t-Kx9 failed"),
         QStringLiteral("The request to ") + written + QStringLiteral(" failed")},
        // What a service echoes is masked wherever the value stands.
        {"echoedKey", "s3cr3t-Kx9", QStringLiteral("answered 401: no such key: s3cr3t-Kx9"),
         QStringLiteral("answered 401: no such key: %env:QT_MASK_KEY%")},
        {"echoedHeader", "s3cr3t-Kx9", QStringLiteral("echo: Authorization: Bearer s3cr3t-Kx9"),
         QStringLiteral("echo: Authorization: Bearer %env:QT_MASK_KEY%")},
        {"addressAndEcho", "7",
         QStringLiteral("The request to http://127.0.0.1:8642/r?n=5&key=7 failed: 7 left"),
         QStringLiteral("The request to ") + written +
             QStringLiteral(" failed: %env:QT_MASK_KEY% left")},
    };
    for (const Case& c : cases) {
        const ScopedVariable key("QT_MASK_KEY", QString::fromLatin1(c.key));
        ServiceInfo s = service(
            QStringLiteral("get"), QStringLiteral("n=%amount%&key=%env:QT_MASK_KEY%"),
            {{QStringLiteral("Authorization"), QStringLiteral("Bearer %env:QT_MASK_KEY%")}});
        s.URL = QStringLiteral("http://127.0.0.1:8642/r");
        // The plan before environment filling is kept, because maskSecrets needs both it and the
        // filled plan, through filledTexts, to tell what was written from what was filled.
        const RequestPlan plan = planRequest(s, 5);
        std::vector<Secret> secrets;
        const RequestPlan filled = withEnvironment(plan, s.Name, secrets);
        EXPECT_EQ(maskSecrets(c.message, secrets, filledTexts(plan, filled)), c.masked)
            << "case: " << c.name;
    }
}

} // namespace
