// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a reply into the buffer, beside plain splits of the same bytes at line feeds.
#include "random_source/clsTrueRnd.h"
#include "tests/support/clsTrueRndProbe.h"
#include "tests/support/FakeHttpRequest.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

using namespace quenlar;
using Probe = clsTrueRndProbe;

namespace {

constexpr std::size_t SmallReply = 10000;       // values: the integer service's largest batch
constexpr std::size_t LargeReply = 1024 * 1024; // bytes

// Byte values 0 to 255, one per line as the integer generator writes them: 10,000 lines
// make about 36 KB.
std::string lines(std::size_t values, std::size_t bytes)
{
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> value(0, 255);
    std::string out;
    for (std::size_t n = 0; values ? n < values : out.size() < bytes; ++n) {
        out += std::to_string(value(random));
        out += '\n';
    }
    return out;
}

// The same values in the shape of a JSON reply: {"type":"uint8",...,"data":[29,21,...]}.
std::string json(std::size_t values, std::size_t bytes)
{
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> value(0, 255);
    std::string data;
    for (std::size_t n = 0; values ? n < values : data.size() < bytes; ++n) {
        if (n > 0)
            data += ',';
        data += std::to_string(value(random));
    }
    return R"({"type":"uint8","length":1,"data":[)" + data + R"(],"success":true})";
}

std::size_t replySize(std::int64_t arg)
{
    return arg == 0 ? SmallReply : 0;
}

std::size_t replyBytes(std::int64_t arg)
{
    return arg == 0 ? 0 : LargeReply;
}

ServiceInfo integerService()
{
    // As the catalogue's integer service reads its replies.
    ServiceInfo s;
    s.Name = QStringLiteral("integers");
    s.Method = ReadMethod::Positions;
    s.BeginMark = QStringLiteral("0");
    s.EndMark = QStringLiteral("0");
    s.Delimiter = QStringLiteral("%0A");
    return s;
}

ServiceInfo jsonService(const QString& rules)
{
    ServiceInfo s;
    s.Name = QStringLiteral("json");
    s.Method = ReadMethod::Markers;
    s.BeginMark = QStringLiteral("[");
    s.EndMark = QStringLiteral("]");
    s.Replace = rules;
    s.Delimiter = QStringLiteral("%0A");
    return s;
}

// TakeReply on a completed request whose reply text is already decoded.
void readReply(benchmark::State& state, const ServiceInfo& service, const std::string& reply,
               ValueReading reading = ValueReading::TextsAndNumbers)
{
    clsTrueRnd rnd([] { return std::make_shared<test::FakeHttpRequest>(); });
    Probe::setServices(rnd, {service});
    rnd.setValueReading(reading);
    auto request = std::make_shared<test::FakeHttpRequest>();
    request->state = HttpRequest::Done;
    request->text = QString::fromLatin1(reply.data(), qsizetype(reply.size()));
    for (auto _ : state) {
        Probe::oHttp(rnd) = request;
        Probe::TakeReply(rnd);
        benchmark::DoNotOptimize(Probe::vBuffer(rnd).size());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(reply.size()));
    state.counters["values"] = double(Probe::vBuffer(rnd).size());
    state.counters["reply_bytes"] = double(reply.size());
}

void BM_Reader_Lines(benchmark::State& state)
{
    readReply(state, integerService(),
              lines(replySize(state.range(0)), replyBytes(state.range(0))));
}

// As --raw reads them: the values' texts alone, not read as numbers.
void BM_Reader_LinesAsTexts(benchmark::State& state)
{
    readReply(state, integerService(), lines(replySize(state.range(0)), replyBytes(state.range(0))),
              ValueReading::TextsOnly);
}

// Rules without letters: no case folding is needed.
void BM_Reader_JsonRule(benchmark::State& state)
{
    readReply(state, jsonService(QStringLiteral("%2C=%0A")),
              json(replySize(state.range(0)), replyBytes(state.range(0))));
}

// A second rule with letters ("null" to nothing) searches the whole text blind to case.
void BM_Reader_JsonLetterRule(benchmark::State& state)
{
    readReply(state, jsonService(QStringLiteral("%2C=%0A;%6E%75%6C%6C=")),
              json(replySize(state.range(0)), replyBytes(state.range(0))));
}

// The baselines: the same bytes split at line feeds into views, with memchr or with a
// plain loop over the bytes (no call per value, which wins for short values).
enum class Scan { Memchr, ByteLoop };

void splitLines(benchmark::State& state, bool reserve, Scan scan)
{
    const std::string reply = lines(replySize(state.range(0)), replyBytes(state.range(0)));
    std::size_t pieces = 0;
    for (auto _ : state) {
        std::vector<std::string_view> out;
        if (reserve)
            out.reserve(pieces);
        const char* at = reply.data();
        const char* const end = at + reply.size();
        if (scan == Scan::Memchr) {
            while (const char* lf = static_cast<const char*>(std::memchr(at, '\n', end - at))) {
                out.emplace_back(at, lf - at);
                at = lf + 1;
            }
        } else {
            for (const char* c = at; c != end; ++c) {
                if (*c == '\n') {
                    out.emplace_back(at, c - at);
                    at = c + 1;
                }
            }
        }
        out.emplace_back(at, end - at);
        pieces = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(reply.size()));
    state.counters["values"] = double(pieces);
    state.counters["reply_bytes"] = double(reply.size());
}

void BM_Baseline_Memchr(benchmark::State& state)
{
    splitLines(state, false, Scan::Memchr);
}

void BM_Baseline_MemchrReserved(benchmark::State& state)
{
    splitLines(state, true, Scan::Memchr);
}

void BM_Baseline_ByteLoop(benchmark::State& state)
{
    splitLines(state, false, Scan::ByteLoop);
}

} // namespace

// Argument 0: 10,000 values (about 36 KB); 1: 1 MiB.
BENCHMARK(BM_Reader_Lines)->Arg(0)->Arg(1);
BENCHMARK(BM_Reader_LinesAsTexts)->Arg(0)->Arg(1);
BENCHMARK(BM_Baseline_Memchr)->Arg(0)->Arg(1);
BENCHMARK(BM_Baseline_MemchrReserved)->Arg(0)->Arg(1);
BENCHMARK(BM_Baseline_ByteLoop)->Arg(0)->Arg(1);
BENCHMARK(BM_Reader_JsonRule)->Arg(0)->Arg(1);
BENCHMARK(BM_Reader_JsonLetterRule)->Arg(0)->Arg(1);
