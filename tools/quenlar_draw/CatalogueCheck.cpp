// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/quenlar_draw/CatalogueCheck.h"

#include "random_source/Conversions.h"
#include "random_source/Error.h"
#include "random_source/HexText.h"
#include "random_source/TextCompare.h"

#include <limits>

namespace quenlar::draw {

namespace {

// True only when the 64-bit value lies within the int32 range; callers compute spans and products
// in 64 bits, so an overflow shows up here instead of wrapping.
bool fitsInt32(std::int64_t value)
{
    return value >= std::numeric_limits<std::int32_t>::min() &&
           value <= std::numeric_limits<std::int32_t>::max();
}

} // namespace

// Collects one warning text for each setting that loads but cannot work, given the accuracy (raw
// values per drawn number); an empty list means the service passed every check.
QStringList checkService(const ServiceInfo& service, std::int32_t accuracy)
{
    QStringList warnings;
    if (!sameText(service.RequestType, u"get") && !sameText(service.RequestType, u"post"))
        warnings << QStringLiteral("the request type \"%1\" is neither get nor post, so no "
                                   "request can be sent")
                        .arg(service.RequestType);
    // The batch size is compared with the accuracy only when the limits are ordered; for example,
    // Max 5 with accuracy 10 warns, since one number needs 10 values.
    if (service.Amount.Min > service.Amount.Max)
        warnings << QStringLiteral("the batch limits have min %1 above max %2")
                        .arg(service.Amount.Min)
                        .arg(service.Amount.Max);
    else if (service.Amount.Max < accuracy)
        warnings << QStringLiteral("a batch holds at most %1 values, fewer than the %2 one "
                                   "number needs")
                        .arg(service.Amount.Max)
                        .arg(accuracy);

    const LimitRange number = service.Number;
    if (number.Min == number.Max)
        warnings << QStringLiteral("the value limits are both %1, so every draw divides by zero")
                        .arg(number.Min);
    // Span in 64 bits: Min -2147483648 and Max 2147483647 give 4294967295, which fails fitsInt32.
    if (!fitsInt32(std::int64_t(number.Max) - std::int64_t(number.Min)))
        warnings << QStringLiteral("the span of the value limits %1 to %2 leaves the 32-bit range")
                        .arg(number.Min)
                        .arg(number.Max);
    // For example, Min 300000000 times accuracy 10 is 3000000000, above 2147483647, so this warns.
    if (!fitsInt32(std::int64_t(number.Min) * std::int64_t(accuracy)))
        warnings << QStringLiteral("the lower value limit %1 times the accuracy %2 leaves the "
                                   "32-bit range")
                        .arg(number.Min)
                        .arg(accuracy);

    // Each of the two positions is parsed on its own, so both can add a warning in one call, each
    // carrying the Error's message.
    if (service.Method == 1) {
        for (const auto& [text, which] :
             {std::pair{&service.BeginMark, "begin"}, std::pair{&service.EndMark, "end"}}) {
            try {
                toWholeInt32(strictNumber(*text));
            } catch (const Error& e) {
                warnings << QStringLiteral("the %1 position \"%2\" is no number: %3")
                                .arg(QLatin1String(which), *text, e.message());
            }
        }
    }
    // The replacement rules are applied to an empty text only so that their decoding runs and
    // throws on bad rules; the result is discarded.
    if (service.Method != 2) {
        try {
            hexDecode(service.Delimiter);
        } catch (const Error& e) {
            warnings << QStringLiteral("the delimiter does not decode: %1").arg(e.message());
        }
        try {
            QString empty;
            applyReplacements(empty, service.Replace);
        } catch (const Error& e) {
            warnings << QStringLiteral("the replacement rules do not decode: %1").arg(e.message());
        }
    }
    return warnings;
}

} // namespace quenlar::draw
