// SPDX-License-Identifier: GPL-3.0-or-later
// A service's request planned and filled from the environment, with the service record and
// the environment's values taken from the input. Errors of the system are expected
// outcomes; anything else that escapes, or a broken invariant, is a finding.
#include "random_source/EnvironmentSecrets.h"
#include "random_source/Error.h"
#include "random_source/RequestPlan.h"
#include "random_source/TextCompare.h"
#include "tests/fuzz/FuzzSupport.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace quenlar;

namespace {

// The variables a fuzzed template can name; the dictionary holds their placeholders.
constexpr std::array<const char*, 3> kVariables{"QF_A", "QF_B", "QF_C"};

void setEnvironment(FuzzedDataProvider& in)
{
    for (const char* name : kVariables) {
        switch (in.ConsumeIntegralInRange<int>(0, 3)) {
        case 0:
            unsetenv(name);
            break;
        case 1:
            setenv(name, "", 1);
            break;
        default:
            // A NUL ends the value here, as it does for any program's environment.
            setenv(name, in.ConsumeRandomLengthString(24).c_str(), 1);
        }
    }
}

QString requestType(FuzzedDataProvider& in)
{
    switch (in.ConsumeIntegralInRange<int>(0, 4)) {
    case 0:
        return QStringLiteral("get");
    case 1:
        return QStringLiteral("POST");
    case 2:
        return QStringLiteral("Get");
    case 3:
        return QStringLiteral("put");
    default:
        return fuzz::text(in, 8);
    }
}

LimitRange limits(FuzzedDataProvider& in)
{
    LimitRange r;
    r.Min = in.ConsumeIntegral<std::int32_t>();
    r.Max = in.ConsumeIntegral<std::int32_t>();
    return r;
}

bool holdsLineBreak(QStringView text)
{
    return text.contains(u'\r') || text.contains(u'\n') || text.contains(QChar(0));
}

// What a message that shows the whole request holds: the address, the headers, the body.
QString shown(const RequestPlan& plan)
{
    QString out = QStringLiteral("The request to ") + plan.address() + QStringLiteral(" failed\n");
    for (const RequestHeader& h : plan.headers)
        out += h.Name + QStringLiteral(": ") + h.Value + u'\n';
    return out + u'\n' + plan.body();
}

void checkPlaceholdersFilled(const RequestPlan& plan)
{
    for (const char* key : {"%amount%", "%lowerlimit%", "%upperlimit%"}) {
        const QString placeholder = QString::fromLatin1(key);
        QUENLAR_FUZZ_CHECK(findText(plan.data, placeholder) < 0);
        for (const RequestHeader& h : plan.headers)
            QUENLAR_FUZZ_CHECK(findText(h.Value, placeholder) < 0);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    setEnvironment(in);

    ServiceInfo service;
    service.Name = QStringLiteral("fuzzed");
    service.RequestType = requestType(in);
    service.Amount = limits(in);
    service.Number = limits(in);
    const std::int32_t bufferLength = in.ConsumeIntegral<std::int32_t>();
    const int headerCount = in.ConsumeIntegralInRange<int>(0, 3);
    for (int k = 0; k < headerCount; ++k) {
        const QString value = fuzz::text(in, 48);
        // The catalogue refuses a header value with a line break at load.
        if (value.contains(u'\r') || value.contains(u'\n'))
            return 0;
        service.Headers.push_back({QStringLiteral("X-H%1").arg(k), value});
    }
    service.URL = fuzz::text(in, 64);
    service.Data = fuzz::remainingText(in);

    const RequestPlan plan = planRequest(service, bufferLength);
    QUENLAR_FUZZ_CHECK(plan.batch == ClampToRange(bufferLength, service.Amount));
    if (service.Amount.Min <= service.Amount.Max)
        QUENLAR_FUZZ_CHECK(plan.batch >= service.Amount.Min && plan.batch <= service.Amount.Max);
    QUENLAR_FUZZ_CHECK(plan.headers.size() == service.Headers.size());
    checkPlaceholdersFilled(plan);

    std::vector<Secret> secrets;
    RequestPlan filled;
    try {
        filled = withEnvironment(plan, service.Name, secrets);
        requireSendable(filled, service.Name);
    } catch (const Error& e) {
        QUENLAR_FUZZ_CHECK(e.kind() == ErrorKind::InvalidArgument ||
                           e.kind() == ErrorKind::InvalidUseOfNull);
        return 0;
    }

    // What goes on the request line and into the headers cannot end them.
    QUENLAR_FUZZ_CHECK(!holdsLineBreak(filled.address()));
    QUENLAR_FUZZ_CHECK(!holdsLineBreak(filled.method));
    for (const RequestHeader& h : filled.headers)
        QUENLAR_FUZZ_CHECK(!holdsLineBreak(h.Value));
    QUENLAR_FUZZ_CHECK(filled.verb == plan.verb && filled.batch == plan.batch);
    QUENLAR_FUZZ_CHECK(filled.headers.size() == plan.headers.size());
    for (const Secret& s : secrets)
        QUENLAR_FUZZ_CHECK(!s.value.isEmpty());

    // A message showing the request as sent shows it as written. Only where the written
    // request itself holds a value in some form, which a masked text cannot tell apart, is
    // nothing promised.
    const QString written = shown(plan);
    if (maskSecrets(written, secrets) != written)
        return 0;
    // Two texts sent alike but written differently ("%env:A%" and "%ENV:A%", or two
    // variables of one value) are shown as one of them: either hides the value.
    const std::vector<FilledText> texts = filledTexts(plan, filled);
    for (const FilledText& a : texts)
        for (const FilledText& b : texts)
            if (a.sent == b.sent && a.written != b.written)
                return 0;
    const QString masked = maskSecrets(shown(filled), secrets, texts);
    if (masked != written) {
        std::fprintf(stderr, "written: %s\nmasked:  %s\n", qPrintable(written.toHtmlEscaped()),
                     qPrintable(masked.toHtmlEscaped()));
        for (const Secret& s : secrets)
            std::fprintf(stderr, "%s=%s\n", qPrintable(s.name), qPrintable(s.value));
    }
    QUENLAR_FUZZ_CHECK(masked == written);
    return 0;
}
