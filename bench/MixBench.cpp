// SPDX-License-Identifier: GPL-3.0-or-later
// A batch from a mix of two services beside a batch from the slower of them alone: the mix
// asks both at once, so it should cost about the slower one's time. The services answer over
// real loopback connections after a delay, as a service on the internet does.
#include "bench/LineBatch.h"
#include "platform/curl/CurlHttpRequest.h"
#include "platform/qt/QtEventPump.h"
#include "random_source/clsTrueRnd.h"
#include "tests/support/clsTrueRndProbe.h"
#include "tests/support/LineService.h"
#include "tests/support/LoopbackHttpServer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <tuple>

using namespace quenlar;
using namespace std::chrono_literals;

namespace {

constexpr int BatchSize = 1000;

// Two services: "fast" answers after 20 ms, "slow" after 40 ms.
test::LoopbackHttpServer& services()
{
    static test::LoopbackHttpServer s;
    static const bool ready = [] {
        for (const auto& [path, delay, seed] :
             {std::tuple{"/fast", 20ms, 1u}, std::tuple{"/slow", 40ms, 2u}})
            s.handle(path, [delay = delay, body = bench::lineBatch(seed, BatchSize)](
                               const httplib::Request&, httplib::Response& response) {
                std::this_thread::sleep_for(delay);
                response.set_content(body, "text/plain");
            });
        return true;
    }();
    (void)ready;
    return s;
}

ServiceInfo service(const char* name, const char* path)
{
    ServiceInfo s = test::lineService(QString::fromLatin1(name), services().url(path));
    s.Data = QStringLiteral("num=%amount%");
    s.Amount = {1, BatchSize};
    return s;
}

// Entry 1 the fast service, 2 the slow one, 3 a mix of both.
std::unique_ptr<clsTrueRnd> randomSource()
{
    auto rnd = std::make_unique<clsTrueRnd>(curlRequestFactory(CurlOptions{}),
                                            std::make_shared<QtEventPump>());
    ServiceInfo mix;
    mix.Name = QStringLiteral("both");
    mix.Amount = {1, BatchSize};
    mix.Number = {0, 255};
    mix.Mix = MixInfo{MixMode::All,
                      {{false, QStringLiteral("fast"), 1}, {false, QStringLiteral("slow"), 2}}};
    clsTrueRndProbe::setServices(*rnd, {service("fast", "/fast"), service("slow", "/slow"), mix});
    rnd->BufferLenght = BatchSize;
    return rnd;
}

void batches(benchmark::State& state, std::int32_t entry)
{
    const auto rnd = randomSource();
    rnd->CurrentService = entry;
    rnd->UpdateBuffer(false); // connections made before the timing
    for (auto _ : state) {
        rnd->UpdateBuffer(false);
        benchmark::DoNotOptimize(clsTrueRndProbe::vBuffer(*rnd).size());
    }
    state.SetItemsProcessed(state.iterations() * BatchSize);
}

} // namespace

// Real time: the batches wait on the servers' threads.
BENCHMARK_CAPTURE(batches, slowerSourceAlone, 2)->MinTime(2.0)->UseRealTime();
BENCHMARK_CAPTURE(batches, mixOfBoth, 3)->MinTime(2.0)->UseRealTime();
