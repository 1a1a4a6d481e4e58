// SPDX-License-Identifier: GPL-3.0-or-later
// Hex-coded text and replacement rules on arbitrary input. Errors of the system are
// expected outcomes; anything else that escapes is a finding.
#include "platform/AnsiCodePage.h"
#include "random_source/Error.h"
#include "random_source/TextCompare.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/support/clsTrueRndProbe.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <optional>

using namespace quenlar;
using quenlar::fuzz::hexCoded;
using Probe = clsTrueRndProbe;

namespace {

std::optional<QString> decoded(const QString& coded)
{
    try {
        return Probe::HexDecode(coded);
    } catch (const Error& e) {
        QUENLAR_FUZZ_CHECK(e.kind() == ErrorKind::InvalidArgument);
        return std::nullopt;
    }
}

// 3m characters give m, 3m+1 an error, 3m+2 give m+1.
void decodeAnything(const QString& coded)
{
    const std::optional<QString> result = decoded(coded);
    const qsizetype length = coded.size();
    if (length % 3 == 1) {
        QUENLAR_FUZZ_CHECK(!result);
        return;
    }
    QUENLAR_FUZZ_CHECK(result);
    QUENLAR_FUZZ_CHECK(result->size() == length / 3 + (length % 3 == 2 ? 1 : 0));
}

// Any lead and two digits in either case stand for the code-page character of the byte.
void decodeWellFormed(const std::string& bytes, char16_t lead, bool lowerDigits)
{
    QString coded = hexCoded(bytes, lead);
    if (lowerDigits)
        for (qsizetype i = 0; i < coded.size(); ++i)
            if (i % 3 != 0)
                coded[i] = coded[i].toLower();
    const std::optional<QString> result = decoded(coded);
    QUENLAR_FUZZ_CHECK(result && result->size() == qsizetype(bytes.size()));
    for (std::size_t i = 0; i < bytes.size(); ++i)
        QUENLAR_FUZZ_CHECK((*result)[qsizetype(i)].unicode() ==
                           ansiToUnicode(static_cast<unsigned char>(bytes[i])));
}

void replaceAnything(QString text, const QString& rules)
{
    try {
        Probe::ApplyReplacements(text, rules);
    } catch (const Error& e) {
        QUENLAR_FUZZ_CHECK(e.kind() == ErrorKind::InvalidArgument ||
                           e.kind() == ErrorKind::SubscriptOutOfRange);
    }
}

// A rule that puts back what it finds changes nothing when the match is exact.
void replaceByItself(const QString& text, const std::string& findBytes)
{
    const QString find = hexCoded(findBytes);
    QString changed = text;
    Probe::ApplyReplacements(changed, find + u'=' + find);
    if (!needsCaseFolding(Probe::HexDecode(find)))
        QUENLAR_FUZZ_CHECK(changed == text);
    else
        QUENLAR_FUZZ_CHECK(changed.size() == text.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    decodeAnything(fuzz::text(in, 96));

    const auto lead = in.ConsumeIntegral<char16_t>();
    const bool lowerDigits = in.ConsumeBool();
    decodeWellFormed(in.ConsumeRandomLengthString(32), lead, lowerDigits);

    const std::string findBytes = in.ConsumeRandomLengthString(4);
    const QString rules = fuzz::text(in, 128);
    const QString text = fuzz::remainingText(in);
    replaceAnything(text, rules);
    replaceByItself(text, findBytes);
    return 0;
}
