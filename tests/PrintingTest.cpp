/*
 * Drives the main test window against a one-service catalogue and fake HTTP requests, checking
 * what the print timer puts in the number list and in the count, average and buffer labels. The
 * Printing fixture writes Services.xml into a temporary directory, then builds and loads frmMain
 * with a recording reporter and a factory that hands out FakeHttpRequest objects. Each request
 * copies reply, transport and neverComplete when it is made, so answer and those fields must be
 * set before the request exists. Tests either click Start and wait on real ticks, or call
 * cmdUpdate_Click and tmrPrint_Timer directly to step one number at a time.
 */
#include "random_source/clsTrueRnd.h"
#include "random_source/Error.h"
#include "test_window/ErrorReporter.h"
#include "test_window/frmMain.h"
#include "test_window/IntervalTimer.h"
#include "tests/support/CapturedStderr.h"
#include "tests/support/FakeHttpRequest.h"
#include "tests/support/QStringPrinter.h"
#include "tests/support/RecordingReporter.h"
#include "tests/support/WindowState.h"

#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace quenlar;
using namespace quenlar::test;

namespace {

// One service whose raw values run from 0 to 100, a value per line.
QString catalogue(bool async)
{
    // The amount limit of 1000 is what every request asks for, as the n=1000 in the expected URLs
    // shows.
    return QStringLiteral(R"(<c><collection><service name="Hundred">
<description>values 0 to 100</description>
<request type="get" async="{async}">http://127.0.0.1:1/v</request><data>n=%amount%</data>
<limits><amount min="1" max="{max}"/><number min="0" max="100"/></limits>
<reader><begin>0</begin><end>0</end><replace/><delimiter>%0A</delimiter><method>1</method><trim/></reader>
</service></collection></c>)")
        .replace("{async}", async ? "true" : "false")
        .replace("{max}", "1000");
}

class Printing : public ::testing::Test {
protected:
    // The catalogue is written before frmMain is built, and Form_Load runs after construction; a
    // second call replaces the previous form, which the table-driven tests rely on to start each
    // case afresh.
    void open(bool async = false)
    {
        QFile file(m_dir.filePath("Services.xml"));
        // ASSERT_TRUE in a void helper only leaves this helper on failure, so the calling test
        // goes on with form possibly null.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(catalogue(async).toUtf8());
        file.close();
        form = std::make_unique<frmMain>(FormEnvironment{m_dir.path(), reporter, factory(), {}});
        form->Form_Load();
    }

    // Every request answers with these raw values, one per line.
    void answer(std::vector<int> values)
    {
        QString text;
        for (int v : values)
            text += QString::number(v) + u'\n';
        reply = text;
    }

    // The lambda captures this, so each request takes the fixture's values as they are at that
    // moment; a later change to transport does not reach requests already made, which is why one
    // test patches them through requests.
    HttpRequestFactory factory()
    {
        return [this] {
            auto r = std::make_shared<FakeHttpRequest>();
            r->text = reply;
            r->transport = transport;
            r->completeOnSend = !neverComplete;
            // Requests are kept in creation order, so requests.back() is always the latest one,
            // the outstanding background reload in the asynchronous tests.
            requests.push_back(r);
            return r;
        };
    }

    template <typename T> T* control(const char* name)
    {
        return form->findChild<T*>(QLatin1String(name));
    }
    QString label(const char* name) { return control<QLabel>(name)->text(); }
    void setText(const char* box, const QString& text) { control<QLineEdit>(box)->setText(text); }
    QStringList entries()
    {
        return static_cast<QStringListModel*>(control<QListView>("lstNumbers")->model())
            ->stringList();
    }
    bool running() { return test::isRunning(*form); }
    bool stopped() { return test::isStopped(*form); }
    void click(const char* button)
    {
        QTest::mouseClick(control<QPushButton>(button), Qt::LeftButton);
    }

    QTemporaryDir m_dir;
    QString reply;
    QString transport;
    bool neverComplete = false;
    std::vector<std::shared_ptr<FakeHttpRequest>> requests;
    std::shared_ptr<RecordingReporter> reporter = std::make_shared<RecordingReporter>();
    std::unique_ptr<frmMain> form;
};

TEST_F(Printing, start_refillsAndPrintsAtTheSpeedUntilStop)
{
    // A thousand values of 50 make 500 numbers of 5000 each, two values per number.
    answer(std::vector<int>(1000, 50));
    open();
    setText("txtSpeed", "20");
    click("cmdStart");
    EXPECT_TRUE(running());
    EXPECT_EQ(control<IntervalTimer>("tmrPrint")->interval(), 20);
    // Start has already refilled synchronously, as the sync suffix of the first request's call
    // shows.
    ASSERT_EQ(requests.size(), 2u); // the Update's request, then the renewed object
    EXPECT_TRUE(requests[0]->calls.contains("open get http://127.0.0.1:1/v?n=1000 sync"));

    ASSERT_TRUE(QTest::qWaitFor([&] { return entries().size() >= 3; }, 5000));
    click("cmdStop");
    EXPECT_TRUE(stopped());
    const int printed = int(entries().size());
    QTest::qWait(100);
    EXPECT_EQ(entries().size(), printed); // no tick after Stop
    EXPECT_EQ(entries().front(), "5000");
    EXPECT_EQ(label("lblNumbers"), QString("&Numbers: %1").arg(printed));
    EXPECT_EQ(label("lblAverage"), "&Average: 5000");
    // Shows the used share of a 500-number batch truncated to a whole percent: 3 printed gives 3 *
    // 2 / 10 = 0 percent, 12 gives 2.
    EXPECT_EQ(label("lblBufferStatus"), QString("&Buffer:    %1%").arg(printed * 2 / 10));

    // Start again continues the same list instead of clearing it.
    click("cmdStart"); // the list goes on
    ASSERT_TRUE(QTest::qWaitFor([&] { return entries().size() > printed; }, 5000));
    click("cmdStop");
    EXPECT_EQ(label("lblNumbers"), QString("&Numbers: %1").arg(entries().size()));
    EXPECT_TRUE(reporter->messages.empty());
}

TEST_F(Printing, speedThatIsNoPositiveNumber_runsWithoutTicks)
{
    answer(std::vector<int>(1000, 50));
    open();
    // Zero, empty and non-numeric speeds all leave the window running with no tick, so nothing is
    // printed.
    for (const char* speed : {"0", "", "abc"}) {
        setText("txtSpeed", speed);
        click("cmdStart");
        EXPECT_TRUE(running()) << "case: " << speed;
        QTest::qWait(50);
        EXPECT_TRUE(entries().isEmpty()) << "case: " << speed;
        click("cmdStop");
    }
    EXPECT_TRUE(reporter->messages.empty());
}

// The refill still happens before the refusal, so two requests exist even though the window never
// switches to running.
TEST_F(Printing, negativeSpeed_isRefusedAfterTheRefillAndSwitchesNothing)
{
    answer(std::vector<int>(1000, 50));
    open();
    setText("txtSpeed", "-5");
    click("cmdStart");
    ASSERT_EQ(reporter->messages.size(), 1u);
    EXPECT_TRUE(reporter->messages[0].startsWith("Invalid property value"))
        << reporter->messages[0].toStdString();
    EXPECT_TRUE(stopped());
    EXPECT_EQ(requests.size(), 2u); // the refill happened
}

TEST_F(Printing, tick_multipliesTruncatesAndAverages)
{
    struct Case {
        const char* name;
        // With the default accuracy every two raw values make one number, so a one-entry case
        // needs two values.
        std::vector<int> values; // pairs make one number each
        const char* multiplier;
        QStringList entries;
        const char* average;
    };
    const Case cases[] = {
        {"defaults", {100, 100, 0, 0}, "10000", {"10000", "0"}, "5000"},
        {"emptyMultiplier", {100, 100}, "", {"0"}, "0"},
        {"noNumberMultiplier", {100, 100}, "x2", {"0"}, "0"},
        {"negativeTruncatesTowardZero", {27, 27}, "-10", {"-2"}, "-2"},
        {"halfAverage", {1, 1, 2, 2}, "100", {"1", "2"}, "1.5"},
        {"thirds", {1, 1, 1, 1, 2, 2}, "100", {"1", "1", "2"}, "1.33333333333333"},
    };
    for (const auto& c : cases) {
        std::vector<int> values = c.values;
        // Padding with zeros to the full 1000 values keeps the batch complete, so the zeros never
        // reach the few entries checked.
        values.resize(1000, 0);
        answer(values);
        open();
        setText("txtMultiplier", c.multiplier);
        form->cmdUpdate_Click();
        for (int i = 0; i < c.entries.size(); ++i)
            form->tmrPrint_Timer();
        EXPECT_EQ(entries(), c.entries) << "case: " << c.name;
        EXPECT_EQ(label("lblAverage"), QString("&Average: ") + c.average) << "case: " << c.name;
        EXPECT_EQ(label("lblNumbers"), QString("&Numbers: %1").arg(c.entries.size()))
            << "case: " << c.name;
    }
}

// Buffer length 100 with accuracy 1 gives 100 numbers of one value each, so 29 ticks use 29
// percent, yet the label shows 28 because the fraction times 100 falls just under 29 before
// truncation.
TEST_F(Printing, bufferLabel_showsTheWholePercentBelowTheUsedFraction)
{
    answer(std::vector<int>(100, 7));
    open();
    setText("txtBufferLenght", "100");
    form->txtBufferLenght_Change();
    setText("txtBufferAccuracy", "1");
    form->txtBufferAccuracy_Change();
    form->cmdUpdate_Click();
    for (int i = 0; i < 29; ++i)
        form->tmrPrint_Timer();
    EXPECT_EQ(label("lblBufferStatus"), "&Buffer:    28%"); // 0.29 * 100 is just below 29
}

// Each entry is 1000000000; after two entries the total 2000000000 still fits a signed 32-bit
// integer, the third makes 3000000000, past 2147483647, so the third entry is listed, then
// Overflow is reported once and printing stops.
TEST_F(Printing, totalBeyond32Bits_reportsOnceAfterTheEntryAndStops)
{
    answer(std::vector<int>(1000, 100));
    open();
    setText("txtMultiplier", "1000000000");
    setText("txtSpeed", "10");
    click("cmdStart");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reporter->messages.empty(); }, 5000));
    QTest::qWait(50);
    ASSERT_EQ(reporter->messages.size(), 1u);
    EXPECT_TRUE(reporter->messages[0].startsWith("Overflow"))
        << reporter->messages[0].toStdString();
    EXPECT_TRUE(stopped());
    EXPECT_EQ(entries().size(), 3);
    EXPECT_EQ(label("lblNumbers"), "&Numbers: 3");
    EXPECT_EQ(label("lblAverage"), "&Average: 1000000000"); // left as it was
}

// 40000 preset entries of 2 sum to 80000; one more tick prints 10000, so the count must reach
// 40001, beyond 32767, and the average must be 90000 / 40001.
TEST_F(Printing, manyEntries_countAndAverageStayRightPast32767)
{
    answer(std::vector<int>(1000, 100));
    open();
    auto* model = static_cast<QStringListModel*>(control<QListView>("lstNumbers")->model());
    model->setStringList(QStringList(40000, "2"));
    form->cmdUpdate_Click();
    form->tmrPrint_Timer(); // prints 10000
    EXPECT_EQ(label("lblNumbers"), "&Numbers: 40001");
    EXPECT_EQ(label("lblAverage"),
              "&Average: " + QString::number((80000.0 + 10000.0) / 40001.0, 'g', 15));
    // The new entry at row 40000 becomes the current row, so the list follows the last printed
    // number.
    EXPECT_EQ(control<QListView>("lstNumbers")->currentIndex().row(), 40000);
}

TEST_F(Printing, unreachableService_atStartIsReportedAndSwitchesNothing)
{
    // Set before open, so every request made, including Start's refill, fails.
    transport = "http://127.0.0.1:1/v?n=1000: Couldn't connect to server";
    open();
    click("cmdStart");
    ASSERT_EQ(reporter->messages.size(), 1u);
    EXPECT_TRUE(reporter->messages[0].contains("Couldn't connect"))
        << reporter->messages[0].toStdString();
    EXPECT_TRUE(stopped());
}

// With a 5 ms speed, the synchronous reload's failure arrives during ticks; the test waits for one
// report, then checks no second one comes and the print stops.
TEST_F(Printing, serviceFailingDuringTicks_givesOneReportAndStops)
{
    answer(std::vector<int>(1000, 50));
    open();
    setText("txtSpeed", "5");
    click("cmdStart");
    transport = "http://127.0.0.1:1/v?n=1000: Couldn't connect to server";
    for (auto& r : requests)
        r->transport = transport; // the reload's request fails
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reporter->messages.empty(); }, 10000));
    QTest::qWait(50);
    EXPECT_EQ(reporter->messages.size(), 1u);
    EXPECT_TRUE(stopped());
    // 450 is nine tenths of the 500-number batch.
    EXPECT_EQ(entries().size(), 450); // the draw that asked for the next batch prints nothing
}

TEST_F(Printing, asynchronousReloadFailing_givesOneReportAndStops)
{
    answer(std::vector<int>(1000, 50));
    neverComplete = true;
    open(true);
    setText("txtSpeed", "5");
    click("cmdStart");
    // The reload after nine tenths of the batch goes out in the background.
    ASSERT_TRUE(QTest::qWaitFor([&] { return entries().size() >= 451; }, 10000));
    // neverComplete keeps this background request pending until the test finishes it by hand with
    // a failure.
    auto outstanding = requests.back();
    outstanding->transport = "http://127.0.0.1:1/v?n=1000: Couldn't connect to server";
    outstanding->advance(HttpRequest::Done);
    QTest::qWait(100);
    ASSERT_EQ(reporter->messages.size(), 1u);
    EXPECT_TRUE(reporter->messages[0].contains("Couldn't connect"))
        << reporter->messages[0].toStdString();
    EXPECT_TRUE(stopped());
}

TEST_F(Printing, closingWhileATickWaits_endsTheWait)
{
    answer({50, 50});
    neverComplete = true; // asynchronous requests never complete; a synchronous one is read anyway
    open(true);
    // Two values at the default accuracy make a one-number batch, so the first tick empties it and
    // sends the next request in the background.
    setText("txtBufferLenght", "2");
    form->txtBufferLenght_Change();
    form->cmdUpdate_Click(); // synchronous first fill
    form->tmrPrint_Timer();  // uses both values and asks asynchronously
    bool returned = false;
    bool abandoned = false;
    QTimer::singleShot(50, form.get(), [&] { form->close(); });
    // The tick runs from the event loop so that the close queued at 50 ms can fire while it waits;
    // the wait ends with WaitAbandoned instead of returning a number.
    QTimer::singleShot(0, form.get(), [&] {
        try {
            form->tmrPrint_Timer(); // waits until the window closes
        } catch (const WaitAbandoned&) {
            abandoned = true;
        }
        returned = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return returned; }, 3000));
    EXPECT_TRUE(abandoned);
    // Only the first tick printed; the abandoned tick adds nothing and reports nothing.
    EXPECT_EQ(entries().size(), 1);
    EXPECT_TRUE(reporter->messages.empty());
}

} // namespace

namespace {

// A background refill failure is shown as a box through the reporter while printing, but after
// Stop it goes to the window's message line and to stderr with a Quenlar prefix; in both cases a
// manual Update clears the message line.
TEST_F(Printing, asynchronousRefillFailing_boxWhilePrinting_messageLineAfterStop)
{
    struct Case {
        const char* name;
        bool stopFirst;
    };
    const Case cases[] = {{"whilePrinting", false}, {"afterStop", true}};
    for (const auto& c : cases) {
        // Reporter and requests outlive the rebuilt form, so they are emptied per case; otherwise
        // requests.back() could point at the previous case's request.
        reporter->messages.clear();
        requests.clear();
        answer(std::vector<int>(20, 50));
        neverComplete = true;
        open(true);
        setText("txtBufferLenght", "20"); // ten numbers a batch
        form->txtBufferLenght_Change();
        setText("txtSpeed", "0"); // running, but the test makes the ticks
        click("cmdStart");
        for (int i = 0; i < 10; ++i)
            form->tmrPrint_Timer(); // the tenth asks for the next batch in the background
        if (c.stopFirst)
            click("cmdStop");

        // Constructed before the failure is delivered, so the stderr text written on completion is
        // captured.
        const CapturedStderr stderrText;
        auto outstanding = requests.back();
        outstanding->transport = "http://127.0.0.1:1/v?n=20: Couldn't connect to server";
        outstanding->advance(HttpRequest::Done);
        QTest::qWait(20);

        EXPECT_TRUE(stopped()) << "case: " << c.name;
        const QString line = test::messageLine(*form);
        if (c.stopFirst) {
            EXPECT_TRUE(reporter->messages.empty()) << "case: " << c.name;
            EXPECT_TRUE(line.contains("Couldn't connect")) << "case: " << c.name;
            EXPECT_TRUE(stderrText.text().contains("Quenlar: " + line))
                << "case: " << c.name << ": " << stderrText.text().toStdString();
        } else {
            ASSERT_EQ(reporter->messages.size(), 1u) << "case: " << c.name;
            EXPECT_TRUE(reporter->messages[0].contains("Couldn't connect")) << "case: " << c.name;
            EXPECT_EQ(line, "") << "case: " << c.name;
        }

        // A new batch asked for by hand puts the old failure aside.
        neverComplete = false;
        click("cmdUpdate");
        EXPECT_EQ(test::messageLine(*form), "") << "case: " << c.name;
        EXPECT_EQ(reporter->messages.size(), c.stopFirst ? 0u : 1u) << "case: " << c.name;
    }
}

} // namespace
