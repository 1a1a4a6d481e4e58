// SPDX-License-Identifier: GPL-3.0-or-later
// The window end to end: offscreen, its random source speaking HTTP to a server on 127.0.0.1.
#include "platform/curl/CurlHttpRequest.h"
#include "platform/ResponsiveHttpRequest.h"
#include "random_source/PaceFile.h"
#include "random_source/ServiceInfo.h"
#include "test_window/ErrorReporter.h"
#include "test_window/frmMain.h"
#include "test_window/IntervalTimer.h"
#include "test_window/MessageLine.h"
#include "test_window/NumberListModel.h"
#include "tests/support/CapturedStderr.h"
#include "tests/support/CatalogueFile.h"
#include "tests/support/ClosedPort.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/QStringPrinter.h"
#include "tests/support/RecordingReporter.h"
#include "tests/support/WindowEnvironment.h"
#include "tests/support/WindowState.h"

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDateTime>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace quenlar {
using quenlar::test::RecordingReporter;

namespace {

// Raw values run from 0 to 1024 and the multiplier is 1024, so that a pair of equal values k
// prints as exactly k.
const char* const kMultiplier = "1024";

// Data "n=%amount%" puts the batch length into the query, which the handlers read back through
// amountAsked. Setting the length to 20 sends "n=20".
ServiceInfo loopbackService(const char* name, const QString& url, bool async)
{
    ServiceInfo s;
    s.Name = QString::fromLatin1(name);
    s.Description = QStringLiteral("served by the test");
    s.RequestType = QStringLiteral("get");
    s.URL = url;
    s.Async = async;
    s.Data = QStringLiteral("n=%amount%");
    s.Amount = {1, 1000};
    s.Number = {0, 1024};
    return s;
}

class WindowHttp : public ::testing::Test {
protected:
    // Each handler runs on the server's thread and counts its replies in an atomic, which the test
    // reads on the window's thread.
    WindowHttp()
    {
        // Every value of the k-th reply of a path is k: each entry shows the batch it came from.
        server->handle("/lines",
                       [this](const httplib::Request& request, httplib::Response& response) {
                           // k is this reply's number on the path: every value of the first reply
                           // is 1, every value of the second is 2, and so on.
                           const int k = ++linesServed;
                           std::string text;
                           for (int i = 0; i < amountAsked(request); ++i)
                               text += std::to_string(k) + '\n';
                           response.set_content(text, "text/plain");
                       });
        server->handle("/json",
                       [this](const httplib::Request& request, httplib::Response& response) {
                           const int k = ++jsonServed;
                           // The first JSON reply comes at once and each later one comes 150 ms
                           // late, so asynchronous reloads arrive after the request was sent.
                           if (k > 1)
                               std::this_thread::sleep_for(150ms); // the reloads arrive late
                           std::string text = "{\"data\":[";
                           for (int i = 0; i < amountAsked(request); ++i)
                               text += (i == 0 ? "" : ",") + std::to_string(k);
                           response.set_content(text + "]}", "application/json");
                       });
        // Like /lines, but the request numbered stallAt waits until the test releases it.
        server->handle("/stall",
                       [this](const httplib::Request& request, httplib::Response& response) {
                           const int k = ++stallServed;
                           // Called before any wait, so a test can post work to the window while
                           // this request is still out.
                           if (onStallArrival)
                               onStallArrival(k);
                           if (k == stallAt) {
                               std::unique_lock lock(m_stallMutex);
                               // Only the request numbered stallAt waits, for up to 20 s or until
                               // m_released is set. The predicate also covers a release that came
                               // before the wait began.
                               m_stallReleased.wait_for(lock, 20s, [this] { return m_released; });
                           }
                           std::string text;
                           for (int i = 0; i < amountAsked(request); ++i)
                               text += std::to_string(k) + '\n';
                           response.set_content(text, "text/plain");
                       });
        // The first batch comes; every later one fails a little later, as a service that has
        // gone down does.
        server->handle("/failing",
                       [this](const httplib::Request& request, httplib::Response& response) {
                           // The first reply carries values of 512; every later one fails with 503
                           // after 200 ms.
                           if (++failingServed > 1) {
                               std::this_thread::sleep_for(200ms);
                               response.status = 503;
                               response.set_content("down for maintenance", "text/plain");
                               return;
                           }
                           std::string text = "{\"data\":[";
                           for (int i = 0; i < amountAsked(request); ++i)
                               text += (i == 0 ? "" : ",") + std::to_string(512);
                           response.set_content(text + "]}", "application/json");
                       });
    }

    // Once m_released is set it stays set, so a request still stalled when the test ends returns
    // at once.
    ~WindowHttp() override { releaseStall(); } // the server waits for its handlers

    void releaseStall()
    {
        {
            // The flag is set under the mutex the waiting handler holds while checking it, so the
            // notify cannot fall between its check and its wait.
            const std::lock_guard lock(m_stallMutex);
            m_released = true;
        }
        m_stallReleased.notify_all();
    }

    // Runs f on the window's thread, between its events (also inside a blocked wait).
    void post(std::function<void()> f)
    {
        // A functor queued with form as context runs on the form's thread. This is how code on the
        // server thread reaches the window.
        QMetaObject::invokeMethod(form.get(), std::move(f), Qt::QueuedConnection);
    }

    static int amountAsked(const httplib::Request& request)
    {
        // The count the window put in the query through %amount%.
        return std::stoi(request.get_param_value("n"));
    }

    // Writes the catalogue (a synchronous and an asynchronous entry) and opens the window.
    void open(const QString& linesUrl, const QString& jsonUrl)
    {
        // The synchronous entry reads values by position, with newline (%0A) as the separator.
        ServiceInfo lines = loopbackService("Loopback lines", linesUrl, false);
        lines.Signals = linesSignals;
        lines.Method = ReadMethod::Positions;
        lines.BeginMark = QStringLiteral("0");
        lines.EndMark = QStringLiteral("0");
        lines.Delimiter = QStringLiteral("%0A");
        // The asynchronous entry reads what lies between "data":[ and ], split at commas (%2C).
        ServiceInfo json = loopbackService("Loopback JSON (asynchronous)", jsonUrl, true);
        json.Method = ReadMethod::Markers;
        json.BeginMark = QStringLiteral("\"data\":[");
        json.EndMark = QStringLiteral("]");
        json.Delimiter = QStringLiteral("%2C");
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(test::writeCatalogue(m_dir.filePath("Services.xml"), {lines, json}));

        CurlOptions limits;
        limits.connectTimeout = 1s;
        limits.totalTimeout = 30s; // beyond every stall: the tests end them
        // Wired as the program wires it.
        FormEnvironment environment = test::windowEnvironment(m_dir.path(), reporter);
        // Requests are wrapped in the responsive factory with the window's event pump, which is
        // what lets the window handle events while a request is out.
        environment.makeRequest =
            responsiveRequestFactory(curlRequestFactory(limits), environment.eventPump);
        environment.paceStore = paceStore;
        form = std::make_unique<frmMain>(std::move(environment));
        form->Form_Load();
    }
    void open() { open(server->url("/lines"), server->url("/json")); }

    // Picks a service as the user does, then the settings of the run.
    void prepare(int service, const char* length, const char* speed)
    {
        auto* box = control<QComboBox>("cmbService");
        box->setCurrentIndex(service);
        form->cmbService_Click();
        control<QLineEdit>("txtBufferLenght")->setText(QString::fromLatin1(length));
        form->txtBufferLenght_Change();
        control<QLineEdit>("txtSpeed")->setText(QString::fromLatin1(speed));
        control<QLineEdit>("txtMultiplier")->setText(QString::fromLatin1(kMultiplier));
    }

    template <typename T> T* control(const char* name)
    {
        // EXPECT rather than ASSERT because this returns a value. A missing control is reported
        // and comes back as null.
        T* found = form->findChild<T*>(QLatin1String(name));
        EXPECT_TRUE(found) << name;
        return found;
    }
    QString label(const char* name) { return control<QLabel>(name)->text(); }
    QStringList entries()
    {
        return static_cast<NumberListModel*>(control<QListView>("lstNumbers")->model())->texts();
    }
    void click(const char* button)
    {
        QTest::mouseClick(control<QPushButton>(button), Qt::LeftButton);
    }
    bool waitForEntries(int count)
    {
        // At least count entries, since the timer may print more before the check runs.
        return QTest::qWaitFor([&] { return entries().size() >= count; }, 5000);
    }
    bool running() { return test::isRunning(*form); }
    bool stopped() { return test::isStopped(*form); }
    std::vector<test::ReceivedRequest> requestsTo(const std::string& path) const
    {
        std::vector<test::ReceivedRequest> found;
        for (const auto& r : server->received())
            if (r.path == path)
                found.push_back(r);
        return found;
    }

    // Declared before the server: its handlers use them until it has stopped.
    std::atomic<int> linesServed{0};
    std::atomic<int> jsonServed{0};
    std::atomic<int> stallServed{0};
    // Guarded by nothing. Tests set it before the server gets the request it names, so the first
    // request stalls unless changed.
    int stallAt = 1;
    std::function<void(int k)> onStallArrival; // on the server's thread
    std::mutex m_stallMutex;
    std::condition_variable m_stallReleased;
    // Guarded by m_stallMutex.
    bool m_released = false;
    std::atomic<int> failingServed{0};
    std::vector<ReplySignal> linesSignals; // of the first service
    // Created with the fixture so that the constructor can register handlers on it.
    std::unique_ptr<test::LoopbackHttpServer> server = std::make_unique<test::LoopbackHttpServer>();
    QTemporaryDir m_dir;
    std::shared_ptr<PaceStore> paceStore; // none: the pace lasts as long as the window
    std::shared_ptr<RecordingReporter> reporter = std::make_shared<RecordingReporter>();
    std::unique_ptr<frmMain> form; // last: gone before the server stops
};

QString averageOf(const QStringList& entries)
{
    double total = 0;
    for (const QString& e : entries)
        total += e.toDouble();
    // Printed with up to 15 significant digits, the format the test expects in lblAverage.
    return QString::number(total / double(entries.size()), 'g', 15);
}

TEST_F(WindowHttp, start_printsAtTheSpeed_stopHolds_startAgainContinuesTheList)
{
    ASSERT_NO_FATAL_FAILURE(open());
    prepare(0, "20", "20"); // ten numbers a batch

    click("cmdStart");
    EXPECT_TRUE(running());
    EXPECT_EQ(control<IntervalTimer>("tmrPrint")->interval(), 20);
    ASSERT_EQ(requestsTo("/lines").size(), 1u); // the first batch is there before any tick
    EXPECT_EQ(requestsTo("/lines")[0].query, "n=20");

    // 13 is more than one batch of ten, so at least one reload has happened.
    ASSERT_TRUE(waitForEntries(13)); // past the first reload
    click("cmdStop");
    EXPECT_TRUE(stopped());
    const QStringList first = entries();
    const int n = int(first.size());
    QTest::qWait(100);
    EXPECT_EQ(entries().size(), n) << "printed after Stop";

    // Entry i comes from batch i / 10 + 1: entries 0–9 are "1" and 10–19 are "2".
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(first[i], QString::number(i / 10 + 1)) << "entry " << i;
    EXPECT_EQ(label("lblNumbers"), QStringLiteral("&Numbers: %1").arg(n));
    EXPECT_EQ(label("lblAverage"), "&Average: " + averageOf(first));
    // The buffer percentage is (n % 10) * 10, so n = 13 gives "30%".
    EXPECT_EQ(label("lblBufferStatus"), QStringLiteral("&Buffer:    %1%").arg(n % 10 * 10));
    // One reply for the first batch plus one per ten numbers printed: n = 13 means 2 replies.
    EXPECT_EQ(linesServed.load(), 1 + n / 10);

    click("cmdStart"); // a fresh batch, and the list goes on
    // Start asks for a fresh batch even when the current one is not used up.
    const int batch = linesServed.load();
    EXPECT_EQ(batch, 2 + n / 10);
    ASSERT_TRUE(waitForEntries(n + 2));
    click("cmdStop");
    const QStringList all = entries();
    EXPECT_EQ(all.mid(0, n), first);
    // The first number after the restart comes from the batch Start just fetched.
    EXPECT_EQ(all[n], QString::number(batch));
    EXPECT_EQ(label("lblNumbers"), QStringLiteral("&Numbers: %1").arg(all.size()));
    EXPECT_TRUE(reporter->messages.empty()) << reporter->messages.front().toStdString();
}

TEST_F(WindowHttp, update_whileRunning_printsFromTheNewBatchAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(open());
    prepare(0, "20", "20");
    click("cmdStart");
    ASSERT_TRUE(waitForEntries(3));

    const int before = int(entries().size());
    const int served = linesServed.load();
    click("cmdUpdate");
    // Update fetches synchronously: the reply count has gone up by the time the click returns.
    EXPECT_EQ(linesServed.load(), served + 1);
    EXPECT_TRUE(running());
    ASSERT_TRUE(waitForEntries(before + 3));
    click("cmdStop");

    const QStringList all = entries();
    for (int i = 0; i < before; ++i)
        EXPECT_EQ(all[i], QString::number(i / 10 + 1)) << "entry " << i;
    // Numbers printed after Update come from the new batch, whatever was left of the old one.
    for (int i = before; i < before + 3; ++i)
        EXPECT_EQ(all[i], QString::number(served + 1)) << "entry " << i;
    // The buffer percentage counts only numbers drawn from the new batch.
    EXPECT_EQ(label("lblBufferStatus"),
              QStringLiteral("&Buffer:    %1%").arg((all.size() - before) % 10 * 10));
    EXPECT_TRUE(reporter->messages.empty()) << reporter->messages.front().toStdString();
}

TEST_F(WindowHttp, unreachableService_atStart_oneReportAndStopped)
{
    const QString closed = QStringLiteral("http://127.0.0.1:%1/v").arg(test::closedLoopbackPort());
    ASSERT_NO_FATAL_FAILURE(open(closed, closed));
    const struct {
        const char* name;
        int service;
    } cases[] = {{"synchronous entry", 0}, {"asynchronous entry", 1}};
    for (const auto& c : cases) {
        // Both cases share one window, so the reports from the previous case are cleared first.
        reporter->messages.clear();
        prepare(c.service, "20", "20");
        click("cmdStart");
        QTest::qWait(100); // a late second report would come meanwhile
        ASSERT_EQ(reporter->messages.size(), 1u) << "case: " << c.name;
        const QString message = reporter->messages[0];
        EXPECT_TRUE(message.contains("Couldn't connect to server"))
            << "case: " << c.name << ": " << message.toStdString();
        // A failure at Start leaves the window stopped and prints nothing, for synchronous and
        // asynchronous entries alike.
        EXPECT_TRUE(stopped()) << "case: " << c.name;
        EXPECT_TRUE(entries().isEmpty()) << "case: " << c.name;
    }
}

TEST_F(WindowHttp, serviceGoingAwayWhilePrinting_oneReportAndStopped)
{
    ASSERT_NO_FATAL_FAILURE(open());
    prepare(0, "20", "10");
    click("cmdStart");
    ASSERT_TRUE(waitForEntries(2));
    const int served = linesServed.load();
    server.reset(); // the reload at the end of the batch meets a closed port

    ASSERT_TRUE(QTest::qWaitFor([&] { return !reporter->messages.empty(); }, 5000));
    QTest::qWait(100);
    ASSERT_EQ(reporter->messages.size(), 1u);
    EXPECT_TRUE(reporter->messages[0].contains("Couldn't connect to server"))
        << reporter->messages[0].toStdString();
    EXPECT_TRUE(stopped());
    // The draw that asked for the next batch prints nothing.
    const QStringList all = entries();
    // The draw that needed a reload printed nothing, so served batches give served * 10 - 1
    // entries: one batch gives 9 entries, all "1".
    ASSERT_EQ(all.size(), served * 10 - 1);
    for (int i = 0; i < all.size(); ++i)
        EXPECT_EQ(all[i], QString::number(i / 10 + 1)) << "entry " << i;
}

TEST_F(WindowHttp, asynchronousEntry_printsEachBatchAfterItsReplyArrives)
{
    ASSERT_NO_FATAL_FAILURE(open());
    prepare(1, "4", "10"); // two numbers a batch; each reload comes 150 ms late
    click("cmdStart");
    EXPECT_TRUE(running());
    ASSERT_TRUE(waitForEntries(7));
    click("cmdStop");
    EXPECT_TRUE(stopped());

    const QStringList all = entries();
    for (int i = 0; i < all.size(); ++i)
        EXPECT_EQ(all[i], QString::number(i / 2 + 1)) << "entry " << i;
    const auto asked = requestsTo("/json");
    // Seven entries need four batches of two, and every request asks for the same 4 values.
    ASSERT_GE(asked.size(), 4u);
    for (const auto& r : asked)
        EXPECT_EQ(r.query, "n=4");
    EXPECT_EQ(label("lblNumbers"), QStringLiteral("&Numbers: %1").arg(all.size()));
    EXPECT_EQ(label("lblAverage"), "&Average: " + averageOf(all));
    EXPECT_TRUE(reporter->messages.empty()) << reporter->messages.front().toStdString();
}

using Clock = std::chrono::steady_clock;

TEST_F(WindowHttp, closeDuringAStalledUpdate_endsTheRequestAndTheWindowWithinASecond)
{
    ASSERT_NO_FATAL_FAILURE(open(server->url("/stall"), server->url("/json")));
    prepare(0, "20", "20");
    Clock::time_point closedAt{};
    // The close is posted from the server thread as the stalled request arrives. It can only run
    // while the Update click is still blocked if the window keeps processing events.
    onStallArrival = [&](int) {
        post([&] {
            closedAt = Clock::now();
            form->close();
        });
    };

    click("cmdUpdate"); // returns once the close has abandoned the request
    const auto returned = Clock::now();
    ASSERT_NE(closedAt, Clock::time_point{}) << "the close was not handled during the request";
    // The blocked click returns within a second of the close, not when the 20 s stall ends.
    EXPECT_LT(returned - closedAt, 1s);
    EXPECT_EQ(stallServed.load(), 1);
    EXPECT_TRUE(reporter->messages.empty()) << reporter->messages.front().toStdString();

    form.reset(); // as the program ends: the stalled transfer must not hold it
    EXPECT_LT(Clock::now() - closedAt, 1s);
}

TEST_F(WindowHttp, stalledUpdate_keepsPaintingAndBusy_dropsTheInputMadeDuringIt)
{
    ASSERT_NO_FATAL_FAILURE(open(server->url("/stall"), server->url("/json")));
    prepare(0, "20", "20");
    // Stops the application from quitting when a shown window closes; the setting is restored at
    // the end.
    QApplication::setQuitOnLastWindowClosed(false);
    form->show();
    form->activateWindow();
    // Key clicks go to the active window, so the test waits until the form is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));

    // Counts the list's paints.
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            paints += e->type() == QEvent::Paint;
            return false;
        }
    } counter;
    QWidget* viewport = control<QListView>("lstNumbers")->viewport();
    viewport->installEventFilter(&counter);

    bool busy = false;
    int paintsDuringStall = -1;
    // Only the first stalled request is watched.
    onStallArrival = [&](int k) {
        if (k != 1)
            return;
        post([&] {
            // Read during the wait: the window shows a busy cursor while a request is out.
            busy = QGuiApplication::overrideCursor() &&
                   QGuiApplication::overrideCursor()->shape() == Qt::BusyCursor;
            counter.paints = 0;
            // Asks for a repaint. It is counted only if events are processed during the wait.
            viewport->update();
            // Input that would act if it were delivered after the wait: the Distribution
            // window's shortcut, which the list (usable during the wait) offers.
            QTest::keyClick(form.get(), Qt::Key_D, Qt::ControlModifier);
        });
        // Sleeps on the server thread, so the window keeps waiting for 300 ms.
        std::this_thread::sleep_for(300ms);
        post([&] {
            paintsDuringStall = counter.paints;
            // Paints are read before the release, so they are ones that happened during the wait.
            releaseStall();
        });
    };

    click("cmdUpdate");
    EXPECT_TRUE(busy);
    EXPECT_GE(paintsDuringStall, 1);
    // The busy cursor is gone once the request has ended.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    QTest::qWait(200); // input handed on after the wait would arrive meanwhile
    // Still a single request: the input made during the wait sent nothing more.
    EXPECT_EQ(requestsTo("/stall").size(), 1u);
    // Counts visible top-level windows other than the form. A shown Distribution window makes this
    // 1.
    const auto othersShown = [this] {
        int shown = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            shown += w != form.get() && w->isVisible();
        return shown;
    };
    EXPECT_EQ(othersShown(), 0) << "Ctrl+D pressed during the wait acted after it";
    // Outside a wait the same key acts.
    QTest::keyClick(form.get(), Qt::Key_D, Qt::ControlModifier);
    // The same key pressed outside a wait opens the Distribution window.
    EXPECT_EQ(othersShown(), 1);
    EXPECT_TRUE(reporter->messages.empty()) << reporter->messages.front().toStdString();
    form->hide();
    QApplication::setQuitOnLastWindowClosed(true);
}

// What the window shows while a request is out, read on its thread during the wait.
struct WaitingView {
    QString message;
    bool start = true;
    bool update = true;
    bool stop = false;
    bool settings = true;
};

TEST_F(WindowHttp, stalledStart_showsTheWait_stopGivesItUpWithoutAReport)
{
    ASSERT_NO_FATAL_FAILURE(open(server->url("/stall"), server->url("/json")));
    prepare(0, "20", "20");
    // Read on the window's thread, through post, while Start is blocked on the request.
    const auto look = [this] {
        return WaitingView{test::messageLine(*form), control<QPushButton>("cmdStart")->isEnabled(),
                           control<QPushButton>("cmdUpdate")->isEnabled(),
                           control<QPushButton>("cmdStop")->isEnabled(),
                           control<QGroupBox>("frameSettings")->isEnabled()};
    };
    WaitingView early;
    WaitingView late;
    onStallArrival = [&](int k) {
        if (k != 1)
            return;
        // Taken as soon as the request arrives: the counter shows 0 s.
        post([&] { early = look(); });
        // After 1.3 s the line shows whole seconds, so it reads 1 s.
        std::this_thread::sleep_for(1300ms);
        post([&] {
            late = look();
            click("cmdUpdate"); // unusable: dropped
            // Stop is the only usable button and gives the request up.
            click("cmdStop");
        });
    };

    const auto clicked = Clock::now();
    click("cmdStart"); // returns once Stop has given the request up
    EXPECT_LT(Clock::now() - clicked, 5s);
    EXPECT_EQ(early.message, QStringLiteral("Waiting for \"Loopback lines\"\u2026 0 s"));
    EXPECT_EQ(late.message, QStringLiteral("Waiting for \"Loopback lines\"\u2026 1 s"));
    for (const WaitingView& v : {early, late}) {
        EXPECT_FALSE(v.start);
        EXPECT_FALSE(v.update);
        EXPECT_TRUE(v.stop);
        EXPECT_FALSE(v.settings);
    }

    EXPECT_TRUE(stopped());
    EXPECT_EQ(test::messageLine(*form), "");
    releaseStall(); // the service answers after all: nobody takes it
    QTest::qWait(300);
    EXPECT_TRUE(entries().isEmpty());
    EXPECT_TRUE(stopped());
    // The late answer is dropped and not asked for again.
    EXPECT_EQ(requestsTo("/stall").size(), 1u);
    EXPECT_TRUE(reporter->messages.empty()) << reporter->messages.front().toStdString();

    click("cmdStart"); // a new request on a fresh object
    EXPECT_TRUE(running());
    EXPECT_EQ(requestsTo("/stall").size(), 2u);
    ASSERT_TRUE(waitForEntries(1));
    click("cmdStop");
    // "2" because the reply counter also counts the abandoned first request.
    EXPECT_EQ(entries().front(), "2");
    EXPECT_TRUE(reporter->messages.empty()) << reporter->messages.front().toStdString();
}

TEST_F(WindowHttp, pauseAskedFor_countsDownWithUpdateUnusable_stopSendsNothing)
{
    std::atomic<int> busyServed{0};
    server->handle("/busy", [&](const httplib::Request&, httplib::Response& response) {
        ++busyServed;
        response.status = 503;
        // Retry-After 30 asks the client to wait 30 s before sending again.
        response.set_header("Retry-After", "30");
        response.set_content("busy", "text/plain");
    });
    ASSERT_NO_FATAL_FAILURE(open(server->url("/busy"), server->url("/json")));
    prepare(0, "10", "20");
    click("cmdUpdate");
    ASSERT_EQ(reporter->messages.size(), 1u); // the 503 itself is an error
    reporter->messages.clear();

    QStringList messages;
    bool updateUsable = true;
    bool stopUsable = false;
    // Runs on the form's thread 1.2 s into the second Update, which is blocked waiting out the
    // pause.
    QTimer::singleShot(1200ms, form.get(), [&] {
        messages << test::messageLine(*form);
        updateUsable = control<QPushButton>("cmdUpdate")->isEnabled();
        stopUsable = control<QPushButton>("cmdStop")->isEnabled();
        click("cmdUpdate"); // unusable: nothing happens now or later
        click("cmdStart");
        // Stop comes 100 ms later and ends the wait.
        QTimer::singleShot(100ms, form.get(), [&] { click("cmdStop"); });
    });
    click("cmdUpdate"); // waits for the pause, until Stop
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("Waiting for \"Loopback lines\"\u2026 ")))
        << messages[0].toStdString();
    EXPECT_TRUE(messages[0].endsWith(QStringLiteral(" s until it may be asked again")))
        << messages[0].toStdString();
    // Takes the text after the ellipsis and keeps its first word, the whole seconds left.
    const int left = messages[0].section(u'\u2026', 1).trimmed().section(u' ', 0, 0).toInt();
    EXPECT_GE(left, 27);
    EXPECT_LE(left, 30); // 30 s were asked for, 1.2 s ago; the line is redrawn four times a second
    EXPECT_FALSE(updateUsable);
    EXPECT_TRUE(stopUsable);

    QTest::qWait(300);
    // The pause was kept: only the first request reached the server, and neither Update nor Start
    // sent anything.
    EXPECT_EQ(busyServed.load(), 1);
    EXPECT_TRUE(stopped());
    EXPECT_EQ(test::messageLine(*form), "");
    EXPECT_TRUE(reporter->messages.empty()) << reporter->messages.front().toStdString();
}

TEST_F(WindowHttp, stalledUpdateWhilePrinting_theTimerDoesNotTickDuringIt)
{
    ASSERT_NO_FATAL_FAILURE(open(server->url("/stall"), server->url("/json")));
    // stallAt = 2 makes the Update's request, the second one, stall.
    prepare(0, "20", "10"); // ten numbers a batch, a tick every 10 ms
    stallAt = 2;
    int entriesAtArrival = -1;
    int entriesBeforeRelease = -1;
    onStallArrival = [&](int k) {
        if (k != 2)
            return;
        post([&] { entriesAtArrival = int(entries().size()); });
        std::this_thread::sleep_for(300ms); // some thirty ticks fall due meanwhile
        post([&] {
            entriesBeforeRelease = int(entries().size());
            releaseStall();
        });
    };

    click("cmdStart");
    ASSERT_TRUE(waitForEntries(3));
    click("cmdUpdate");
    ASSERT_GE(entriesAtArrival, 3);
    // No entry was added during the 300 ms stall, so the timer's due ticks did not print.
    EXPECT_EQ(entriesBeforeRelease, entriesAtArrival);
    ASSERT_TRUE(waitForEntries(entriesAtArrival + 2));
    click("cmdStop");
    const QStringList all = entries();
    // Before the Update everything is from batch 1; afterwards ten per batch from 2 on. With
    // entriesAtArrival = 5, entries 5–14 are "2" and 15 on are "3".
    for (int i = 0; i < entriesAtArrival; ++i)
        EXPECT_EQ(all[i], "1") << "entry " << i;
    for (int i = entriesAtArrival; i < all.size(); ++i)
        EXPECT_EQ(all[i], QString::number(2 + (i - entriesAtArrival) / 10)) << "entry " << i;
    EXPECT_TRUE(reporter->messages.empty()) << reporter->messages.front().toStdString();
}

TEST_F(WindowHttp, backgroundRefillFailingAfterStop_goesToTheMessageLineWithoutADialog)
{
    ASSERT_NO_FATAL_FAILURE(open(server->url("/lines"), server->url("/failing")));
    prepare(1, "4", "0"); // two numbers a batch; running, but the test makes the ticks
    click("cmdStart");
    ASSERT_TRUE(running());
    // Speed 0 with hand-made ticks: two ticks use up the two numbers of the first batch.
    form->tmrPrint_Timer();
    form->tmrPrint_Timer(); // asks for the next batch in the background
    click("cmdStop");
    ASSERT_EQ(entries(), QStringList({"512", "512"}));

    // Created before the failure arrives, so the stderr line written for it is captured.
    const test::CapturedStderr stderrText;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !test::messageLine(*form).isEmpty(); }, 5000));
    const QString line = test::messageLine(*form);
    EXPECT_TRUE(line.contains("503")) << line.toStdString();
    EXPECT_TRUE(line.contains("down for maintenance")) << line.toStdString();
    // The same text goes to stderr with a "Quenlar: " prefix.
    EXPECT_TRUE(stderrText.text().contains("Quenlar: " + line)) << stderrText.text().toStdString();
    EXPECT_TRUE(reporter->messages.empty()) << reporter->messages.front().toStdString();
    EXPECT_TRUE(stopped());
    // The first batch and the one background refill that failed.
    EXPECT_EQ(failingServed.load(), 2);
}

// A pause the service asked for outlives the window: the next window, over the same state file,
// sends its first request only once the pause is over.
TEST_F(WindowHttp, pauseAskedFor_holdsTheNextWindowsFirstRequest)
{
    // Guards arrivals, which the server thread fills and the test reads.
    std::mutex mutex;
    std::vector<qint64> arrivals; // wall-clock milliseconds
    server->handle("/busy", [&](const httplib::Request& request, httplib::Response& response) {
        const std::lock_guard lock(mutex);
        arrivals.push_back(QDateTime::currentMSecsSinceEpoch());
        // Only the first request is refused, with a one-second pause; later ones get values of 7.
        if (arrivals.size() == 1) {
            response.status = 503;
            response.set_header("Retry-After", "1");
            response.set_content("busy", "text/plain");
            return;
        }
        std::string text;
        for (int i = 0; i < amountAsked(request); ++i)
            text += "7\n";
        response.set_content(text, "text/plain");
    });
    const QString file = m_dir.filePath(QStringLiteral("state/pace.json"));
    // A pace store on disk, so a pause can outlast this window.
    paceStore = std::make_shared<PaceFile>(file);
    ASSERT_NO_FATAL_FAILURE(open(server->url("/busy"), server->url("/json")));
    prepare(0, "10", "0");
    click("cmdUpdate");
    ASSERT_EQ(reporter->messages.size(), 1u);
    EXPECT_TRUE(reporter->messages.front().contains("no request to it before"))
        << reporter->messages.front().toStdString();
    // Read through a new PaceFile, which shows that the pause was written to the file.
    const auto heldUntil = PaceFile(file).read(server->url("/busy")).heldUntil;
    ASSERT_TRUE(heldUntil);

    form.reset();
    // A fresh store over the same file, so only what is on disk carries the pause into the next
    // window.
    paceStore = std::make_shared<PaceFile>(file);
    ASSERT_NO_FATAL_FAILURE(open(server->url("/busy"), server->url("/json")));
    prepare(0, "10", "0");
    click("cmdUpdate");
    // The report count is still 1: the delayed request succeeded without a new report.
    EXPECT_EQ(reporter->messages.size(), 1u) << reporter->messages.back().toStdString();
    const std::lock_guard lock(mutex);
    ASSERT_EQ(arrivals.size(), 2u);
    // The second request arrived no earlier than the stored heldUntil.
    EXPECT_GE(arrivals[1], *heldUntil);
}

// What a service says it still allows is shown after each reply, on the message line and in
// the Distribution window; a batch it said it would not allow is not asked for.
TEST_F(WindowHttp, serviceTellingWhatIsLeft_showsIt_andABatchBeyondItIsNotSent)
{
    std::atomic<int> quotaServed{0};
    server->handle("/quota", [&](const httplib::Request& request, httplib::Response& response) {
        // The header counts down: the first reply says 1 request is left, the second says 0.
        response.set_header("X-RateLimit-Remaining", std::to_string(2 - ++quotaServed));
        std::string text;
        for (int i = 0; i < amountAsked(request); ++i)
            text += "5\n";
        response.set_content(text, "text/plain");
    });
    // Tells the lines entry to read the remaining allowance from that header, counted in requests.
    ReplySignal left;
    left.Kind = SignalKind::Left;
    left.Header = QStringLiteral("X-RateLimit-Remaining");
    left.Unit = QStringLiteral("requests");
    linesSignals = {left};
    ASSERT_NO_FATAL_FAILURE(open(server->url("/quota"), server->url("/json")));
    prepare(0, "10", "0");
    EXPECT_EQ(test::messageLine(*form), ""); // nothing said yet

    const QString said = QStringLiteral("Service \"Loopback lines\" allows %1 more requests, as it "
                                        "said at ");
    auto* line = form->findChild<MessageLine*>("lblMessage");
    click("cmdUpdate");
    // Length 10, so the reply brings 10 values.
    EXPECT_EQ(test::messageLine(*form), "10 values from \"Loopback lines\".");
    line->dismiss(); // what came is read: what is left shows below it
    EXPECT_TRUE(test::messageLine(*form).startsWith(said.arg(1)))
        << test::messageLine(*form).toStdString();
    // Opens the Distribution window, whose settings label repeats the notice.
    form->mnuDistribution_Click();
    auto* settings = form->findChild<QLabel*>("lblSettings");
    ASSERT_TRUE(settings);
    EXPECT_TRUE(settings->text().contains(said.arg(1))) << settings->text().toStdString();

    // A fault on the line is not covered by the next reply's notice.
    auto* accuracy = control<QLineEdit>("txtBufferAccuracy");
    accuracy->selectAll();
    // Typing 0 as buffer accuracy puts a fault on the message line.
    QTest::keyClicks(accuracy, QStringLiteral("0"));
    const QString fault = test::messageLine(*form);
    ASSERT_TRUE(fault.startsWith("Buffer accuracy")) << fault.toStdString();
    click("cmdUpdate"); // what came goes below the fault
    EXPECT_EQ(test::messageLine(*form), fault);
    accuracy->selectAll();
    // Fixing the value removes the fault and shows the notice that was waiting behind it.
    QTest::keyClicks(accuracy, QStringLiteral("2"));
    EXPECT_EQ(test::messageLine(*form), "10 values from \"Loopback lines\".");
    line->dismiss();
    EXPECT_TRUE(test::messageLine(*form).startsWith(said.arg(0)))
        << test::messageLine(*form).toStdString();
    // Polled because the Distribution label may be updated after the line.
    ASSERT_TRUE(QTest::qWaitFor([&] { return settings->text().contains(said.arg(0)); }, 2000))
        << settings->text().toStdString();

    // Nothing is left: neither Update nor Start sends, and the line says why.
    click("cmdUpdate");
    click("cmdStart");
    // Still 2: with 0 requests left, neither Update nor Start sent anything.
    EXPECT_EQ(quotaServed.load(), 2);
    EXPECT_TRUE(stopped());
    const QString refusal = test::messageLine(*form);
    EXPECT_TRUE(refusal.startsWith("Nothing was sent: service \"Loopback lines\" said at "))
        << refusal.toStdString();
    // A batch of one request is refused when the service said that 0 are left.
    EXPECT_TRUE(refusal.contains("that it allows 0 more requests, and a batch needs 1."))
        << refusal.toStdString();
    EXPECT_TRUE(reporter->messages.empty()) << reporter->messages.front().toStdString();
}

} // namespace
} // namespace quenlar
