// SPDX-License-Identifier: GPL-3.0-or-later
// Mixes with the libcurl request object against services on 127.0.0.1: the sources asked side
// by side, and "first" falling back past a refusal, a stall and a reply that is no number; a
// refused key named, alone and in mixes.
#include "platform/curl/CurlHttpRequest.h"
#include "platform/qt/QtEventPump.h"
#include "random_source/clsTrueRnd.h"
#include "random_source/Error.h"
#include "tests/support/clsTrueRndProbe.h"
#include "tests/support/LineService.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/QStringPrinter.h"
#include "tests/support/ScopedVariable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace quenlar {
namespace {

using Probe = clsTrueRndProbe;

// One number per line, each line ending in a newline, as the line services read them.
std::string lines(const std::vector<int>& values)
{
    std::string text;
    for (int v : values)
        text += std::to_string(v) + '\n';
    return text;
}

class MixFetch : public ::testing::Test {
protected:
    // Builds clsTrueRnd on real libcurl requests and Qt's event pump, and collects every fallback
    // message the mix reports.
    MixFetch()
    {
        CurlOptions options;
        options.connectTimeout = 10s;
        options.totalTimeout = 700ms; // the stall below is cut by it
        rnd = std::make_unique<clsTrueRnd>(curlRequestFactory(options),
                                           std::make_shared<QtEventPump>());
        rnd->setFallbackObserver([this](const QString& m) { fallbacks << m; });
    }

    // A line service at the loopback server's path, with batches of 1 to 3.
    ServiceInfo service(const char* name, const std::string& path)
    {
        ServiceInfo s = test::lineService(QString::fromLatin1(name), server.url(path));
        s.Amount = {1, 3};
        return s;
    }

    // Every service becomes a source, in order and numbered from 1; the mix comes last, takes the
    // first service's value limits and is made current with batches of 3.
    void useMix(std::vector<ServiceInfo> services, MixMode mode)
    {
        ServiceInfo mix;
        mix.Name = QStringLiteral("M");
        mix.Number = services.front().Number;
        mix.Amount = {1, 3};
        mix.Mix = MixInfo{mode, {}};
        for (std::size_t i = 0; i < services.size(); ++i)
            mix.Mix->Sources.push_back({false, services[i].Name, std::int32_t(i + 1)});
        services.push_back(mix);
        rnd->CurrentService = std::int32_t(services.size());
        Probe::setServices(*rnd, std::move(services));
        rnd->BufferLenght = 3;
    }

    // The buffer's values as text, which is how the tests compare them.
    std::vector<QString> values() const { return Probe::vBuffer(*rnd).texts(); }

    test::LoopbackHttpServer server;
    std::unique_ptr<clsTrueRnd> rnd;
    QStringList fallbacks;
};

TEST_F(MixFetch, first_fallsBackPastRefusalStallAndWords_reportingEachOnce)
{
    // The sources in order are a 503, a handler that sleeps past the total timeout, a reply of
    // words and a good one; each of the first three hands the batch on once.
    server.reply("/refuses", 503, "Error: too busy");
    server.handle("/stalls", [](const httplib::Request&, httplib::Response& response) {
        std::this_thread::sleep_for(1500ms);
        response.set_content(lines({1, 2, 3}), "text/plain");
    });
    server.reply("/words", 200, "you have been throttled\n");
    server.reply("/good", 200, lines({7, 8, 9}));
    useMix({service("refuses", "/refuses"), service("stalls", "/stalls"),
            service("words", "/words"), service("good", "/good")},
           MixMode::First);

    rnd->UpdateBuffer(false);
    EXPECT_EQ(values(), (std::vector<QString>{"7", "8", "9"}));
    ASSERT_EQ(fallbacks.size(), 3) << fallbacks.join('\n').toStdString();
    EXPECT_TRUE(fallbacks[0].startsWith("mix \"M\": service \"refuses\" answered with HTTP status "
                                        "503: Error: too busy"))
        << fallbacks[0].toStdString();
    // Only the prefix and the words "timed out", in any case, are checked for the stalled source,
    // not the rest of the timeout's wording.
    EXPECT_TRUE(fallbacks[1].startsWith("mix \"M\": service \"stalls\": "))
        << fallbacks[1].toStdString();
    EXPECT_TRUE(fallbacks[1].contains("timed out", Qt::CaseInsensitive))
        << fallbacks[1].toStdString();
    EXPECT_TRUE(fallbacks[2].startsWith("mix \"M\": service \"words\", value 1 of its batch"))
        << fallbacks[2].toStdString();
    EXPECT_TRUE(fallbacks[2].endsWith("service \"good\" is asked instead"))
        << fallbacks[2].toStdString();
}

TEST_F(MixFetch, all_asksTheSourcesSideBySide)
{
    // Each handler holds its reply until the other request has come too (or gives up): only
    // requests that are out together both see two at the server.
    struct Meeting {
        // inside counts the handlers now running; mostInside keeps the highest count seen, which
        // reaches 2 only if both requests overlapped.
        std::mutex mutex;
        std::condition_variable arrived;
        int inside = 0;
        int mostInside = 0;
    };
    const auto meeting = std::make_shared<Meeting>();
    for (const char* path : {"/one", "/two"})
        server.handle(path, [meeting](const httplib::Request&, httplib::Response& response) {
            std::unique_lock lock(meeting->mutex);
            meeting->mostInside = std::max(meeting->mostInside, ++meeting->inside);
            meeting->arrived.notify_all();
            // A handler that sees no partner within 3 s returns anyway, leaving mostInside at 1
            // and failing the check below.
            meeting->arrived.wait_for(lock, 3s, [&] { return meeting->mostInside >= 2; });
            --meeting->inside;
            response.set_content(lines({10, 20, 30}), "text/plain");
        });
    // Both sources synchronous: the mix asks them at once all the same.
    useMix({service("one", "/one"), service("two", "/two")}, MixMode::All);
    rnd->UpdateBuffer(false);
    // Both sources reply 10, 20 and 30, and the expected values are their pairwise sums.
    EXPECT_EQ(values(), (std::vector<QString>{"20", "40", "60"}));
    std::lock_guard lock(meeting->mutex);
    EXPECT_EQ(meeting->mostInside, 2);
    EXPECT_TRUE(fallbacks.isEmpty());
}

TEST_F(MixFetch, all_aStalledSourceFailsTheBatchNamingIt)
{
    server.reply("/good", 200, lines({7, 8, 9}));
    // Sleeps longer than the 700 ms total timeout, so this source's request times out.
    server.handle("/stalls", [](const httplib::Request&, httplib::Response& response) {
        std::this_thread::sleep_for(1500ms);
        response.set_content(lines({1, 2, 3}), "text/plain");
    });
    useMix({service("good", "/good"), service("stalls", "/stalls")}, MixMode::All);
    try {
        rnd->UpdateBuffer(false);
        // In All mode, no batch may come from the good source alone.
        FAIL() << "a batch came without the stalled source";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), ErrorKind::RequestFailed);
        EXPECT_TRUE(e.message().startsWith("mix \"M\": service \"stalls\": "))
            << e.message().toStdString();
    }
    // The failed batch leaves the fresh fixture's buffer empty.
    EXPECT_TRUE(Probe::vBuffer(*rnd).holdsNothing());
}

// A 401 or 403 from a service that sends a key names the key, so that the window can offer to
// change it; from a mix too, whichever source refused. Other statuses and keyless services name
// none.
TEST_F(MixFetch, keyRefused_namesTheKeys_aloneAndInAMix)
{
    // Sets QUENLAR_MIX_KEY for this test only; its value must never show up in an error message.
    const test::ScopedVariable key("QUENLAR_MIX_KEY", QStringLiteral("mistyped"));
    for (const int status : {401, 403, 500})
        server.reply("/" + std::to_string(status), status, "no such key");
    server.reply("/good", 200, lines({7, 8, 9}));
    // A keyed line service that sends QUENLAR_MIX_KEY to the path for status, with values 0 to 255
    // in batches of 1 to 3.
    const auto keyed = [&](const char* name, int status) {
        ServiceInfo s = test::keyedLineService(QString::fromLatin1(name),
                                               server.url("/" + std::to_string(status)),
                                               QStringLiteral("QUENLAR_MIX_KEY"));
        s.Amount = {1, 3};
        s.Number = {0, 255};
        return s;
    };
    struct Case {
        const char* name;
        std::vector<ServiceInfo> services; // one: that service alone; more: a mix of them
        MixMode mode;
        QStringList refused;
        QString message; // its start
    };
    // Only 401 and 403 from a keyed service name the key; a 500 from a keyed service and a 401
    // from a keyless one name none, and in a mix the key is named whichever source refused.
    const Case cases[] = {
        {"keyed401",
         {keyed("k", 401)},
         MixMode::All,
         {"QUENLAR_MIX_KEY"},
         "service \"k\" refused the key QUENLAR_MIX_KEY, answering with HTTP status 401: no "
         "such key"},
        {"keyed403",
         {keyed("k", 403)},
         MixMode::All,
         {"QUENLAR_MIX_KEY"},
         "service \"k\" refused the key QUENLAR_MIX_KEY, answering with HTTP status 403"},
        {"keyed500",
         {keyed("k", 500)},
         MixMode::All,
         {},
         "service \"k\" answered with HTTP status 500"},
        {"keyless401",
         {service("plain", "/401")},
         MixMode::All,
         {},
         "service \"plain\" answered with HTTP status 401"},
        {"mixAll",
         {service("good", "/good"), keyed("k", 403)},
         MixMode::All,
         {"QUENLAR_MIX_KEY"},
         "mix \"M\": service \"k\" refused the key QUENLAR_MIX_KEY"},
        {"mixFirstEveryoneFailed",
         {keyed("k", 401), service("plain", "/500")},
         MixMode::First,
         {"QUENLAR_MIX_KEY"},
         "mix \"M\": every source failed: service \"k\" refused the key"},
    };
    for (const Case& c : cases) {
        // A single service is made current directly as service 1; more than one become a mix
        // through useMix(). Either way, the previous case's services are replaced.
        if (c.services.size() == 1) {
            Probe::setServices(*rnd, c.services);
            rnd->CurrentService = 1;
            rnd->BufferLenght = 3;
        } else {
            useMix(c.services, c.mode);
        }
        try {
            rnd->UpdateBuffer(false);
            ADD_FAILURE() << "case: " << c.name << ": no error";
        } catch (const Error& e) {
            EXPECT_EQ(e.refusedKeys(), c.refused) << "case: " << c.name;
            EXPECT_TRUE(e.message().startsWith(c.message))
                << "case: " << c.name << ": " << e.message().toStdString();
            // The key's value, unlike its name, must stay out of the message.
            EXPECT_FALSE(e.message().contains("mistyped")) << "case: " << c.name;
        }
    }
}

} // namespace
} // namespace quenlar
