// SPDX-License-Identifier: GPL-3.0-or-later
// Numbers from quenlar-local through the random source, beside libcurl alone fetching the
// same batches over one kept connection and beside a server that answers a fixed body; and
// seconds per batch over loopback TLS.
#include "bench/LineBatch.h"
#include "platform/curl/CurlHttpRequest.h"
#include "platform/qt/QtEventPump.h"
#include "random_source/clsTrueRnd.h"
#include "tests/support/clsTrueRndProbe.h"
#include "tests/support/LineService.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/SelfSignedCertificate.h"
#include "tools/quenlar_local/LocalService.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

using namespace quenlar;

namespace {

constexpr int BatchSize = 10000;
const std::string Query = "?num=10000&min=0&max=255";

// The local service on a port the OS chooses, for the whole run.
class LocalServer {
public:
    LocalServer()
    {
        if (!m_service.bind(0))
            throw std::runtime_error(m_service.error());
        m_thread = std::thread([this] { m_service.listen(); });
        while (!m_service.isListening())
            std::this_thread::yield();
    }
    ~LocalServer()
    {
        m_service.stop();
        m_thread.join();
    }
    std::string url() const
    {
        return "http://127.0.0.1:" + std::to_string(m_service.port()) + "/integers";
    }

private:
    local::LocalService m_service;
    std::thread m_thread;
};

LocalServer& localServer()
{
    static LocalServer s;
    return s;
}

// One batch as quenlar-local writes it.
std::string fixedBatch()
{
    return bench::lineBatch(12345, BatchSize);
}

// A server whose every answer is the same batch: what is left is the client's cost.
test::LoopbackHttpServer& fixedBodyServer()
{
    static test::LoopbackHttpServer s;
    static const bool ready = [] {
        s.reply("/integers", 200, fixedBatch());
        return true;
    }();
    (void)ready;
    return s;
}

struct Tls {
    test::SelfSignedCertificate certificate;
    test::LoopbackHttpServer server{certificate};
    Tls() { server.reply("/integers", 200, fixedBatch()); }
};

Tls& tlsServer()
{
    static Tls s;
    return s;
}

enum class Source { Local, FixedBody, Tls };

QString urlOf(Source source)
{
    switch (source) {
    case Source::Local:
        return QString::fromStdString(localServer().url());
    case Source::FixedBody:
        return fixedBodyServer().url("/integers");
    case Source::Tls:
        return tlsServer().server.url("/integers");
    }
    return {};
}

// A random source reading the integer service's replies from the given server.
std::unique_ptr<clsTrueRnd> randomSourceFor(Source source)
{
    CurlOptions options;
    if (source == Source::Tls)
        options.caFile = tlsServer().certificate.certificatePath();
    auto rnd =
        std::make_unique<clsTrueRnd>(curlRequestFactory(options), std::make_shared<QtEventPump>());
    ServiceInfo s = test::lineService(QStringLiteral("local"), urlOf(source));
    s.Data = QStringLiteral("num=%amount%&min=%lowerlimit%&max=%upperlimit%");
    s.Amount = {1, BatchSize};
    clsTrueRndProbe::setServices(*rnd, {s});
    rnd->BufferLenght = BatchSize;
    rnd->BufferAccuracy = 1;
    return rnd;
}

// What the window meets: drawn numbers, the next batch fetched past nine tenths.
void numbersThroughTheRandomSource(benchmark::State& state, Source source)
{
    const auto rnd = randomSourceFor(source);
    rnd->UpdateBuffer(false);
    double sum = 0;
    for (auto _ : state)
        sum += rnd->RandomNumber();
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}

// Whole batches fetched and read into the buffer: the same work as libcurl alone below,
// plus the reader.
void batchesThroughTheRandomSource(benchmark::State& state, Source source)
{
    const auto rnd = randomSourceFor(source);
    for (auto _ : state) {
        rnd->UpdateBuffer(false);
        benchmark::DoNotOptimize(clsTrueRndProbe::vBuffer(*rnd).size());
    }
    state.SetItemsProcessed(state.iterations() * BatchSize);
}

std::size_t collect(char* data, std::size_t size, std::size_t count, void* out)
{
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// The baseline: one libcurl handle, so one kept connection, fetching the same batches.
void batchesThroughLibcurl(benchmark::State& state, Source source)
{
    const std::string url = urlOf(source).toStdString() + Query;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    std::string body;
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
    const std::string caFile = tlsServer().certificate.certificatePath();
    if (source == Source::Tls)
        curl_easy_setopt(curl.get(), CURLOPT_CAINFO, caFile.c_str());
    for (auto _ : state) {
        body.clear();
        if (curl_easy_perform(curl.get()) != CURLE_OK)
            state.SkipWithError("fetch failed");
        benchmark::DoNotOptimize(body.data());
    }
    state.SetItemsProcessed(state.iterations() * BatchSize);
}

} // namespace

// Real time: the fetch waits on the server's thread.
BENCHMARK_CAPTURE(numbersThroughTheRandomSource, local, Source::Local)->MinTime(2.0)->UseRealTime();
BENCHMARK_CAPTURE(numbersThroughTheRandomSource, fixedBody, Source::FixedBody)
    ->MinTime(2.0)
    ->UseRealTime();
BENCHMARK_CAPTURE(batchesThroughTheRandomSource, local, Source::Local)->MinTime(2.0)->UseRealTime();
BENCHMARK_CAPTURE(batchesThroughTheRandomSource, fixedBody, Source::FixedBody)
    ->MinTime(2.0)
    ->UseRealTime();
BENCHMARK_CAPTURE(batchesThroughLibcurl, local, Source::Local)->MinTime(2.0)->UseRealTime();
// With a server that costs nothing, what is left is the client: the random source's reader
// and request objects against libcurl alone.
BENCHMARK_CAPTURE(batchesThroughLibcurl, fixedBody, Source::FixedBody)->MinTime(2.0)->UseRealTime();
// Seconds per batch over TLS: a new connection and handshake per batch cost most of it.
BENCHMARK_CAPTURE(batchesThroughTheRandomSource, tls, Source::Tls)->MinTime(2.0)->UseRealTime();
BENCHMARK_CAPTURE(batchesThroughLibcurl, tls, Source::Tls)->MinTime(2.0)->UseRealTime();
