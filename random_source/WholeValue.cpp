// SPDX-License-Identifier: GPL-3.0-or-later
#include "random_source/WholeValue.h"

#include "random_source/clsTrueRnd.h"
#include "random_source/Error.h"
#include "random_source/Excerpt.h"

#include <cmath>

namespace quenlar {

namespace {

// Gives value i as a whole number. A byte is returned as it is. A text uses the number read when
// the batch was taken, and is read again only when that number is NaN, so the reader's own error
// can say why.
std::int64_t unmasked(const RawBuffer& buffer, qsizetype i, const StrictNumberReader& read)
{
    if (buffer.holdsBytes())
        return buffer.byteAt(i);
    const QStringView text = buffer.textAt(i);
    // Read when the batch was taken; NaN where it is no number, which a second reading raises.
    double value = buffer.numberAt(i);
    // A second reading of a text that had no number raises. The error is raised again with its
    // kind kept, naming the value counted from 1 along with the reason.
    if (std::isnan(value)) {
        try {
            value = read(text);
        } catch (const Error& e) {
            throw Error(e.kind(), QStringLiteral("value %1 of the batch: %2")
                                      .arg(i + 1)
                                      .arg(noNumberReason(text, buffer.textReply(), e)));
        }
    }
    // Turns away fractions and anything beyond 9.2e18 before the cast to int64. For example, 2.5
    // differs from its floor of 2, and 1e19 is out of range.
    if (value != std::floor(value) || std::fabs(value) > 9.2e18)
        throw Error(ErrorKind::InvalidArgument,
                    QStringLiteral("value %1 of the batch, \"%2\", is no whole number")
                        .arg(i + 1)
                        .arg(escapedExcerpt(text, 40)));
    return static_cast<std::int64_t>(value);
}

} // namespace

std::int64_t wholeValueOrRaise(const RawBuffer& buffer, qsizetype i, const StrictNumberReader& read,
                               const clsTrueRnd& rnd)
{
    try {
        // Every error from unmasked is raised again with the same kind. Its message goes through
        // maskKeys first, so a key the reply echoed never shows.
        return unmasked(buffer, i, read);
    } catch (const Error& e) {
        throw Error(e.kind(), rnd.maskKeys(e.message()));
    }
}

} // namespace quenlar
