// SPDX-License-Identifier: GPL-3.0-or-later
// The reply reader on arbitrary replies with arbitrary reader settings. Errors of the
// system are expected outcomes; anything else that escapes is a finding.
#include "random_source/clsTrueRnd.h"
#include "random_source/Conversions.h"
#include "random_source/Error.h"
#include "random_source/TextCompare.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/support/clsTrueRndProbe.h"
#include "tests/support/FakeHttpRequest.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

using namespace quenlar;
using quenlar::fuzz::hexCoded;
using Probe = clsTrueRndProbe;

namespace {

// Hex-coded settings: well-formed codes most of the time so that inputs get past the
// decoder, anything at all otherwise.
QString codedSetting(FuzzedDataProvider& in, std::size_t maxBytes)
{
    // One draw in four (value 0 of 0 to 3) gives raw text up to three times maxBytes long, which
    // the decoder may refuse. The other three hex-code random bytes with hexCoded, so the setting
    // decodes and the input reaches the code behind the decoder.
    if (in.ConsumeIntegralInRange<int>(0, 3) == 0)
        return fuzz::text(in, maxBytes * 3);
    return hexCoded(in.ConsumeRandomLengthString(maxBytes));
}

// Rules come in three shapes. Draw 0 gives none, draw 1 gives free text up to 48 characters, and
// draws 2 and 3 give 1 to 4 rules joined by ';'. Each rule is two coded settings of up to 4 bytes
// joined by '='.
QString rules(FuzzedDataProvider& in)
{
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
        return {};
    case 1:
        return fuzz::text(in, 48);
    default: {
        QString out;
        const int count = in.ConsumeIntegralInRange<int>(1, 4);
        for (int k = 0; k < count; ++k) {
            if (k > 0)
                out += u';';
            out += codedSetting(in, 4) + u'=' + codedSetting(in, 4);
        }
        return out;
    }
    }
}

// Marks for the Positions method. One draw in four gives free text. One gives a half number such
// as 7.5 (7 + 0.5). The other two give a whole number from -3 to 400, so negative, fractional and
// past-the-reply positions all occur.
QString position(FuzzedDataProvider& in)
{
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
        return fuzz::text(in, 12);
    case 1:
        return QString::number(in.ConsumeIntegralInRange<int>(-3, 400) + 0.5);
    default:
        return QString::number(in.ConsumeIntegralInRange<int>(-3, 400));
    }
}

ServiceInfo readerSettings(FuzzedDataProvider& in)
{
    ServiceInfo s;
    s.Name = QStringLiteral("fuzzed");
    // Numbers from -1 to 3 are cast to ReadMethod unchecked, so the reader meets each of them.
    s.Method = ReadMethod(in.ConsumeIntegralInRange<std::int32_t>(-1, 3));
    s.Trim = in.ConsumeBool();
    // Only Positions gets numeric marks; every other method gets free text of up to 8 characters.
    if (s.Method == ReadMethod::Positions) {
        s.BeginMark = position(in);
        s.EndMark = position(in);
    } else {
        s.BeginMark = fuzz::text(in, 8);
        s.EndMark = fuzz::text(in, 8);
    }
    s.Delimiter = codedSetting(in, 3);
    s.Replace = rules(in);
    return s;
}

// A fixed first service that reads "[7,8]" as the two values 7 and 8. Its delimiter is hex-coded
// like any other.
ServiceInfo commaService()
{
    ServiceInfo s;
    s.Name = QStringLiteral("commas");
    s.BeginMark = QStringLiteral("[");
    s.EndMark = QStringLiteral("]");
    s.Delimiter = QStringLiteral("%2C");
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    const ServiceInfo settings = readerSettings(in);
    const QString replyText = fuzz::remainingText(in);

    // fakes.made collects every request the factory hands out, and the success branch checks
    // against it.
    test::FakeHttpFactory fakes;
    clsTrueRnd rnd(fakes.factory());
    Probe::setServices(rnd, {commaService(), settings});

    // A buffer that a failed read must leave alone.
    auto first = std::make_shared<test::FakeHttpRequest>();
    // The first read fills the buffer from the comma service. Position 1 is then set by hand so a
    // later failed read can be seen to leave both buffer and position alone.
    first->state = HttpRequest::Done;
    first->text = QStringLiteral("[7,8]");
    Probe::oHttp(rnd) = first;
    Probe::TakeReply(rnd);
    Probe::nBufferPos(rnd) = 1;
    const std::vector<QString> before{QStringLiteral("7"), QStringLiteral("8")};
    QUENLAR_FUZZ_CHECK(Probe::vBuffer(rnd).texts() == before);

    auto request = std::make_shared<test::FakeHttpRequest>();
    request->state = HttpRequest::Done;
    request->text = replyText;
    // The raw fuzz bytes serve as the body, so the Bytes method has a known result to compare.
    request->body = QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
    Probe::oHttp(rnd) = request;
    // Service 2 is the fuzzed one, second in the list given to setServices.
    rnd.CurrentService = 2;

    // Any Error is an expected outcome; other exceptions escape to the fuzzer as findings.
    try {
        Probe::TakeReply(rnd);
    } catch (const Error&) {
        QUENLAR_FUZZ_CHECK(Probe::vBuffer(rnd).texts() == before);
        QUENLAR_FUZZ_CHECK(Probe::nBufferPos(rnd) == 1);
        QUENLAR_FUZZ_CHECK(Probe::oHttp(rnd) == request);
        return 0;
    }

    // A successful read rewinds to 0 and swaps in the newest request from the factory.
    QUENLAR_FUZZ_CHECK(Probe::nBufferPos(rnd) == 0);
    QUENLAR_FUZZ_CHECK(!fakes.made.empty() && Probe::oHttp(rnd) == fakes.made.back());
    const RawBuffer& buffer = Probe::vBuffer(rnd);
    if (settings.Method == ReadMethod::Bytes) {
        QUENLAR_FUZZ_CHECK(buffer.holdsBytes() && buffer.bytes() == request->body);
        return 0;
    }
    QUENLAR_FUZZ_CHECK(buffer.holdsTexts());
    // The read succeeded, so the delimiter decodes.
    const QString delimiter = Probe::HexDecode(settings.Delimiter);
    const std::vector<QString> values = buffer.texts();
    QUENLAR_FUZZ_CHECK(qsizetype(values.size()) == buffer.size());
    // Each value was read as a number once: that number, or NaN where reading it fails.
    for (std::size_t i = 0; i < values.size(); ++i) {
        // The number kept for each value must match a fresh strict reading, or be NaN where that
        // reading throws.
        const double kept = buffer.numberAt(qsizetype(i));
        try {
            const double read = strictNumber(values[i]);
            QUENLAR_FUZZ_CHECK(kept == read);
        } catch (const Error&) {
            QUENLAR_FUZZ_CHECK(std::isnan(kept));
        }
    }
    // An empty delimiter never splits. The split is checked as exact only for delimiters that need
    // no case folding.
    if (delimiter.isEmpty()) {
        QUENLAR_FUZZ_CHECK(values.size() <= 1);
    } else if (!needsCaseFolding(delimiter)) {
        // An exact split: no value holds the delimiter.
        for (const QString& v : values)
            QUENLAR_FUZZ_CHECK(!v.contains(delimiter));
    }
    return 0;
}
