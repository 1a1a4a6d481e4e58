// SPDX-License-Identifier: GPL-3.0-or-later
// Draws per second from a byte buffer and from a text buffer.
#include "random_source/clsTrueRnd.h"
#include "tests/support/clsTrueRndProbe.h"
#include "tests/support/FakeHttpRequest.h"
#include "tests/support/LineService.h"

#include <benchmark/benchmark.h>

using namespace quenlar;

namespace {

// BatchSize is both the number of values in each fake reply and the buffer length, so one fill
// holds exactly the values the timed loop draws before it rewinds.
constexpr std::int32_t BatchSize = 10000;

// The callers pass 2 for the byte reply and 1 for the text reply; Data is cleared so the request
// carries no query, and the amount runs from 1 to BatchSize.
ServiceInfo service(std::int32_t method)
{
    ServiceInfo s = test::lineService(QStringLiteral("bench"), QStringLiteral("http://127.0.0.1/"));
    s.Data.clear();
    s.Method = ReadMethod(method);
    s.Amount = {1, BatchSize};
    return s;
}

// A random source whose every request answers with the same batch, read synchronously.
void runDraws(benchmark::State& state, std::int32_t method)
{
    QString text;
    QByteArray bytes;
    // Both replies carry the same values: for i = 1, 7919 % 256 = 239, so the text gets "239\n"
    // and the bytes get the byte 239.
    for (int i = 0; i < BatchSize; ++i) {
        text += QString::number((i * 7919) % 256) + u'\n';
        bytes += char((i * 7919) % 256);
    }
    // Every request the source makes gets a new fake holding both forms of the batch, and the read
    // method alone decides which form is read.
    clsTrueRnd rnd{[&] {
        auto r = std::make_shared<test::FakeHttpRequest>();
        r->text = text;
        r->body = bytes;
        return r;
    }};
    clsTrueRndProbe::setServices(rnd, {service(method)});
    rnd.BufferLenght = BatchSize;
    rnd.BufferAccuracy = 2;
    rnd.BufferReload = 2.0; // no refill inside the timed loop
    // The one fill before the timing loads all BatchSize values.
    rnd.UpdateBuffer(false);
    double sum = 0;
    std::int64_t draws = 0;
    for (auto _ : state) {
        // Once all BatchSize values are drawn, the position is set back to 0 with the clock
        // paused, so timed draws keep reading the values loaded before the loop.
        if (clsTrueRndProbe::nBufferPos(rnd) >= BatchSize) {
            state.PauseTiming();
            clsTrueRndProbe::nBufferPos(rnd) = 0;
            state.ResumeTiming();
        }
        sum += rnd.RandomNumber();
        ++draws;
    }
    // Keeping the sum alive stops the compiler from dropping the draws.
    benchmark::DoNotOptimize(sum);
    // Items per second is then draws per second.
    state.SetItemsProcessed(draws);
}

void drawFromBytes(benchmark::State& state)
{
    runDraws(state, 2);
}
void drawFromText(benchmark::State& state)
{
    runDraws(state, 1);
}

} // namespace

BENCHMARK(drawFromBytes);
BENCHMARK(drawFromText);
