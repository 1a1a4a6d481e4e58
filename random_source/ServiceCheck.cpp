// SPDX-License-Identifier: GPL-3.0-or-later
#include "random_source/ServiceCheck.h"

#include "random_source/Conversions.h"
#include "random_source/Error.h"
#include "random_source/HexText.h"
#include "random_source/ReplyReading.h"
#include "random_source/RequestPlan.h"

namespace quenlar {

namespace {

// True when the draw's 32-bit arithmetic raises for these operands.
template <typename Operation> bool overflows(Operation operation)
{
    // Only Error counts as an overflow; any other exception passes through.
    try {
        operation();
        return false;
    } catch (const Error&) {
        return true;
    }
}

} // namespace

QStringList checkService(const ServiceInfo& service, std::int32_t accuracy)
{
    // No warning stops the checks, so every problem is reported at once.
    QStringList warnings;
    // A mix sends nothing of its own: its sources are checked as the services they are.
    if (!service.Mix && planRequest(service, service.Amount.Max).verb == RequestPlan::Verb::Unknown)
        warnings << QStringLiteral("the request type \"%1\" is neither get nor post, so no "
                                   "request can be sent")
                        .arg(service.RequestType);
    // The accuracy test runs only when the limits are in order, e.g. Max 5 with accuracy 10 warns.
    if (service.Amount.Min > service.Amount.Max)
        warnings << QStringLiteral("the batch limits have min %1 above max %2")
                        .arg(service.Amount.Min)
                        .arg(service.Amount.Max);
    else if (service.Amount.Max < accuracy)
        warnings << QStringLiteral("a batch holds at most %1 values, fewer than the %2 one "
                                   "number needs")
                        .arg(service.Amount.Max)
                        .arg(accuracy);

    // The draw scales with these, in its own arithmetic.
    const LimitRange number = service.Number;
    if (number.Min == number.Max)
        warnings << QStringLiteral("the value limits are both %1, so every draw divides by zero")
                        .arg(number.Min);
    // E.g. Min -2147483648 and Max 1 give a span beyond the int32 range.
    if (overflows([&] { checkedSub(number.Max, number.Min); }))
        warnings << QStringLiteral("the span of the value limits %1 to %2 leaves the 32-bit range")
                        .arg(number.Min)
                        .arg(number.Max);
    // Min times accuracy must also fit, e.g. Min 300000000 with accuracy 10.
    if (overflows([&] { checkedMul(number.Min, accuracy); }))
        warnings << QStringLiteral("the lower value limit %1 times the accuracy %2 leaves the "
                                   "32-bit range")
                        .arg(number.Min)
                        .arg(accuracy);

    // Each mark is paired with its name, and the message of the Error that cutPosition raises goes
    // into the warning.
    if (service.Method == ReadMethod::Positions) {
        for (const auto& [text, which] :
             {std::pair{&service.BeginMark, "begin"}, std::pair{&service.EndMark, "end"}}) {
            try {
                cutPosition(*text, 0);
            } catch (const Error& e) {
                warnings << QStringLiteral("the %1 position \"%2\" is no number: %3")
                                .arg(QLatin1String(which), *text, e.message());
            }
        }
    }
    // A Bytes reply uses neither a delimiter nor replacement rules, so neither is checked for it.
    if (service.Method != ReadMethod::Bytes) {
        try {
            hexDecode(service.Delimiter);
        } catch (const Error& e) {
            warnings << QStringLiteral("the delimiter does not decode: %1").arg(e.message());
        }
        try {
            // Run on an empty text, so the call concerns only the rules and not any reply.
            QString empty;
            applyReplacements(empty, service.Replace);
        } catch (const Error& e) {
            warnings << QStringLiteral("the replacement rules do not decode: %1").arg(e.message());
        }
    }
    return warnings;
}

} // namespace quenlar
