// Numbers per second from quenlar-local through the random source, beside a plain libcurl
// fetch of the same batches.
#include "platform/curl/CurlHttpRequest.h"
#include "platform/qt/QtEventPump.h"
#include "random_source/clsTrueRnd.h"
#include "tests/support/clsTrueRndProbe.h"
#include "tools/quenlar_local/LocalService.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <memory>
#include <string>
#include <thread>

using namespace quenlar;

namespace {

constexpr int BatchSize = 10000;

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

LocalServer& server()
{
    static LocalServer s;
    return s;
}

void numbersThroughTheRandomSource(benchmark::State& state)
{
    clsTrueRnd rnd{curlRequestFactory(), std::make_shared<QtEventPump>()};
    ServiceInfo s;
    s.Name = QStringLiteral("local");
    s.RequestType = QStringLiteral("get");
    s.URL = QString::fromStdString(server().url());
    s.Data = QStringLiteral("num=%amount%&min=%lowerlimit%&max=%upperlimit%");
    s.Method = 1;
    s.BeginMark = QStringLiteral("0");
    s.EndMark = QStringLiteral("0");
    s.Delimiter = QStringLiteral("%0A");
    s.Amount = {1, BatchSize};
    s.Number = {0, 255};
    clsTrueRndProbe::setServices(rnd, {s});
    rnd.BufferLenght = BatchSize;
    rnd.BufferAccuracy = 1;
    rnd.UpdateBuffer(false);
    double sum = 0;
    for (auto _ : state)
        sum += rnd.RandomNumber(); // fetches the next batch past nine tenths
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}

std::size_t collect(char* data, std::size_t size, std::size_t count, void* out)
{
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

void batchesThroughLibcurl(benchmark::State& state)
{
    const std::string url = server().url() + "?num=10000&min=0&max=255";
    std::string body;
    for (auto _ : state) {
        // A fresh handle per batch, as the random source and the curl command use.
        std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(),
                                                                 &curl_easy_cleanup);
        curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &collect);
        curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
        body.clear();
        if (curl_easy_perform(curl.get()) != CURLE_OK)
            state.SkipWithError("fetch failed");
        benchmark::DoNotOptimize(body.data());
    }
    state.SetItemsProcessed(state.iterations() * BatchSize);
}

} // namespace

// Real time: the fetch waits on the server's thread.
BENCHMARK(numbersThroughTheRandomSource)->MinTime(2.0)->UseRealTime();
BENCHMARK(batchesThroughLibcurl)->MinTime(2.0)->UseRealTime();
