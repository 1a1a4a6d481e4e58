// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace quenlar::fuzz {

// A broken invariant: reported like a crash so that libFuzzer keeps the input.
[[noreturn]] inline void broken(const char* what, const char* file, int line)
{
    std::fprintf(stderr, "invariant broken at %s:%d: %s\n", file, line, what);
    std::abort();
}

#define QUENLAR_FUZZ_CHECK(condition)                                                              \
    do {                                                                                           \
        if (!(condition))                                                                          \
            ::quenlar::fuzz::broken(#condition, __FILE__, __LINE__);                               \
    } while (false)

// Arbitrary text: UTF-8 most of the time, raw UTF-16 code units (lone surrogates
// included) otherwise, so that case folding meets every kind of character.
inline QString text(FuzzedDataProvider& in, std::size_t maxBytes)
{
    const bool utf16 = in.ConsumeIntegralInRange<int>(0, 3) == 0;
    const std::string bytes = in.ConsumeRandomLengthString(maxBytes);
    if (utf16)
        return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.data()),
                                  qsizetype(bytes.size() / 2));
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

// The rest of the input as text, decoded the same way.
inline QString remainingText(FuzzedDataProvider& in)
{
    const bool utf16 = in.ConsumeIntegralInRange<int>(0, 3) == 0;
    const std::string bytes = in.ConsumeRemainingBytesAsString();
    if (utf16)
        return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.data()),
                                  qsizetype(bytes.size() / 2));
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

// Bytes hex-coded the way the catalogue writes them: a lead and two digits each.
inline QString hexCoded(const std::string& bytes, char16_t lead = u'%')
{
    static const char digits[] = "0123456789ABCDEF";
    QString out;
    out.reserve(qsizetype(bytes.size() * 3));
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out += QChar(lead);
        out += QLatin1Char(digits[b >> 4]);
        out += QLatin1Char(digits[b & 15]);
    }
    return out;
}

} // namespace quenlar::fuzz
