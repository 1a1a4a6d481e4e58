// SPDX-License-Identifier: GPL-3.0-or-later
// Printing in the window: Start, Stop, the ticks, the labels and the list.
#include "random_source/clsTrueRnd.h"
#include "random_source/Conversions.h"
#include "random_source/Error.h"
#include "test_window/ErrorReporter.h"
#include "test_window/FramePacer.h"
#include "test_window/frmMain.h"
#include "test_window/IntervalTimer.h"
#include "test_window/NumberListModel.h"
#include "tests/support/CapturedStderr.h"
#include "tests/support/ErrorKindOf.h"
#include "tests/support/FakeHttpRequest.h"
#include "tests/support/QStringPrinter.h"
#include "tests/support/RecordingReporter.h"
#include "tests/support/WindowEnvironment.h"
#include "tests/support/WindowState.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <sys/resource.h>

using namespace quenlar;
using namespace quenlar::test;

namespace {

// One service whose raw values run from 0 to 100, a value per line.
QString catalogue(bool async)
{
    // The address is never contacted, because every request comes from the fake factory. The
    // placeholders set whether requests are asynchronous and the largest amount, 1000, which then
    // appears in the query as n=1000.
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
    // Writes the catalogue before the form is built so that Form_Load reads it. Some tests call
    // this once per case, replacing the form while `requests` keeps growing.
    void open(bool async = false)
    {
        QFile file(m_dir.filePath("Services.xml"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(catalogue(async).toUtf8());
        file.close();
        FormEnvironment environment = test::windowEnvironment(m_dir.path(), reporter, factory());
        // Records every path the form suggests and answers with savePath. An empty savePath means
        // the dialog was cancelled.
        environment.chooseSaveFile = [this](QWidget*, const QString& suggested) {
            suggestedPaths << suggested;
            return savePath;
        };
        form = std::make_unique<frmMain>(std::move(environment));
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

    HttpRequestFactory factory()
    {
        // Each new request takes a copy of the current reply, transport error and completion
        // setting. It is also kept in `requests` so that a test can change it or complete it
        // later.
        return [this] {
            auto r = std::make_shared<FakeHttpRequest>();
            r->text = reply;
            r->transport = transport;
            // With neverComplete set, requests wait until the test calls advance() on them.
            r->completeOnSend = !neverComplete;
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
        // The cast relies on the list's model being a NumberListModel.
        return static_cast<NumberListModel*>(control<QListView>("lstNumbers")->model())->texts();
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
    QString savePath; // what the file dialog answers
    QStringList suggestedPaths;
    std::vector<std::shared_ptr<FakeHttpRequest>> requests;
    std::shared_ptr<RecordingReporter> reporter = std::make_shared<RecordingReporter>();
    std::unique_ptr<frmMain> form;
};

TEST_F(Printing, start_refillsAndPrintsAtTheSpeedUntilStop)
{
    // Every pair of 50s gives 5000, so each entry and the average are 5000.
    answer(std::vector<int>(1000, 50));
    open();
    setText("txtSpeed", "20");
    click("cmdStart");
    EXPECT_TRUE(running());
    EXPECT_EQ(control<IntervalTimer>("tmrPrint")->interval(), 20);
    ASSERT_EQ(requests.size(), 2u); // the Update's request, then the renewed object
    // The first request asks for n=1000, the catalogue's largest amount, and is made synchronously
    // because the catalogue says async is false.
    EXPECT_TRUE(requests[0]->calls.contains("open get http://127.0.0.1:1/v?n=1000 sync"));

    ASSERT_TRUE(QTest::qWaitFor([&] { return entries().size() >= 3; }, 5000));
    click("cmdStop");
    EXPECT_TRUE(stopped());
    const int printed = int(entries().size());
    // The pause gives the timer time to fire again. The count staying the same shows that Stop
    // halted it.
    QTest::qWait(100);
    EXPECT_EQ(entries().size(), printed); // no tick after Stop
    EXPECT_EQ(entries().front(), "5000");
    EXPECT_EQ(label("lblNumbers"), QString("&Numbers: %1").arg(printed));
    EXPECT_EQ(label("lblAverage"), "&Average: 5000");
    // Each entry uses two of the 1000 values, so the percent used is printed * 2 / 10, truncated.
    // For example, 3 entries use 6 values, which is 0.6%, shown as 0%.
    EXPECT_EQ(label("lblBufferStatus"), QString("&Buffer:    %1%").arg(printed * 2 / 10));

    // Start again appends to the list that is already there.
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
    // The speeds 0, empty and a non-number all leave the window running, but no entries appear
    // within 50 ms.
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

// A speed the timer cannot take marks its box before a request goes: its batch would be wasted.
TEST_F(Printing, negativeSpeed_isMarkedBeforeAnyRequestAndSwitchesNothing)
{
    answer(std::vector<int>(1000, 50));
    open();
    // The request count is taken after open() so that any request made by Start would show as an
    // increase.
    const std::size_t before = requests.size();
    setText("txtSpeed", "-5");
    click("cmdStart");
    // front() is only streamed when the list is not empty, that is when the expectation fails.
    EXPECT_TRUE(reporter->messages.empty()) << reporter->messages.front().toStdString();
    EXPECT_EQ(test::messageLine(*form), "Speed: the timer does not accept the interval -5 ms");
    EXPECT_TRUE(test::isMarked(*control<QLineEdit>("txtSpeed")));
    EXPECT_TRUE(stopped());
    EXPECT_EQ(requests.size(), before);

    // A valid speed clears both the mark on the box and the message line.
    setText("txtSpeed", "5");
    click("cmdStart");
    EXPECT_TRUE(running());
    EXPECT_FALSE(test::isMarked(*control<QLineEdit>("txtSpeed")));
    EXPECT_EQ(test::messageLine(*form), "");
    click("cmdStop");
}

TEST_F(Printing, tick_multipliesTruncatesAndAverages)
{
    struct Case {
        const char* name;
        std::vector<int> values; // pairs make one number each
        const char* multiplier;
        QStringList entries;
        const char* average;
    };
    // Each pair of equal raw values makes one number, scaled by the multiplier and cut to a whole
    // number. An empty or non-numeric multiplier gives 0. The last case's average, 4/3, is shown
    // with 15 significant digits.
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
        // Padding to 1000 values answers the full amount the request asks for.
        values.resize(1000, 0);
        answer(values);
        // Every case gets a new form and so an empty list.
        open();
        setText("txtMultiplier", c.multiplier);
        // Update fills the buffer synchronously, and the ticks are then called directly instead of
        // waiting for the timer.
        form->cmdUpdate_Click();
        for (int i = 0; i < c.entries.size(); ++i)
            form->tmrPrint_Timer();
        EXPECT_EQ(entries(), c.entries) << "case: " << c.name;
        EXPECT_EQ(label("lblAverage"), QString("&Average: ") + c.average) << "case: " << c.name;
        EXPECT_EQ(label("lblNumbers"), QString("&Numbers: %1").arg(c.entries.size()))
            << "case: " << c.name;
    }
}

TEST_F(Printing, bufferLabel_showsTheWholePercentBelowTheUsedFraction)
{
    answer(std::vector<int>(100, 7));
    open();
    // A buffer length of 100 and an accuracy of 1, applied through their change handlers, give 29
    // ticks over 100 values.
    setText("txtBufferLenght", "100");
    form->txtBufferLenght_Change();
    setText("txtBufferAccuracy", "1");
    form->txtBufferAccuracy_Change();
    form->cmdUpdate_Click();
    for (int i = 0; i < 29; ++i)
        form->tmrPrint_Timer();
    EXPECT_EQ(label("lblBufferStatus"), "&Buffer:    28%"); // 0.29 * 100 is just below 29
}

TEST_F(Printing, totalBeyond32Bits_reportsOnceAfterTheEntryAndStops)
{
    // With a multiplier of 1e9 each entry is 1,000,000,000. The third entry brings the total to
    // 3e9, past 2,147,483,647.
    answer(std::vector<int>(1000, 100));
    open();
    setText("txtMultiplier", "1000000000");
    setText("txtSpeed", "10");
    click("cmdStart");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reporter->messages.empty(); }, 5000));
    // The extra wait would catch a second report or another tick.
    QTest::qWait(50);
    ASSERT_EQ(reporter->messages.size(), 1u);
    EXPECT_TRUE(reporter->messages[0].startsWith("The total of the listed numbers: "))
        << reporter->messages[0].toStdString();
    EXPECT_TRUE(stopped());
    // The third entry is listed before its total fails, so the list holds 3 entries even though
    // the average still reflects two.
    EXPECT_EQ(entries().size(), 3);
    EXPECT_EQ(label("lblNumbers"), "&Numbers: 3");
    EXPECT_EQ(label("lblAverage"), "&Average: 1000000000"); // left as it was
}

TEST_F(Printing, manyEntries_countAndAverageStayRightPast32767)
{
    answer(std::vector<int>(1000, 100));
    open();
    auto* model = static_cast<NumberListModel*>(control<QListView>("lstNumbers")->model());
    // The 40,000 entries are placed in the model directly, without ticks, which takes the list
    // past 32,767 entries and onto the 64-bit total.
    model->append(std::vector<double>(40000, 2));
    form->cmdUpdate_Click();
    form->tmrPrint_Timer(); // prints 10000
    EXPECT_EQ(label("lblNumbers"), "&Numbers: 40001");
    // The expected average is computed from 40,000 twos plus the printed 10,000, and formatted
    // with 15 significant digits.
    EXPECT_EQ(label("lblAverage"),
              "&Average: " + QString::number((80000.0 + 10000.0) / 40001.0, 'g', 15));
    // The new entry at row 40,000 becomes the current row.
    EXPECT_EQ(control<QListView>("lstNumbers")->currentIndex().row(), 40000);
}

TEST_F(Printing, tickAtThe32767Boundary_overflowsBelowAndGoesOnBeyond)
{
    struct Case {
        const char* name;
        int listed; // entries of 65538 before the tick
        bool overflows;
    };
    // The tick prints 65540; 32,767 entries of 65538 would total 2,147,483,646.
    const Case cases[] = {
        {"lastNarrowEntry", 32766, true},
        {"firstWideEntry", 32767, false},
    };
    for (const auto& c : cases) {
        answer(std::vector<int>(1000, 100));
        open();
        setText("txtMultiplier", "65540");
        auto* model = static_cast<NumberListModel*>(control<QListView>("lstNumbers")->model());
        // These entries are added without a tick, so the labels are not updated by them.
        model->append(std::vector<double>(std::size_t(c.listed), 65538));
        form->cmdUpdate_Click();
        // Called directly, the tick lets the Overflow error escape instead of going through the
        // timer's reporting.
        const std::optional<Error> error = test::caught([&] { form->tmrPrint_Timer(); });
        // The entry is listed even when its total overflows.
        EXPECT_EQ(entries().size(), c.listed + 1) << "case: " << c.name;
        if (c.overflows) {
            ASSERT_TRUE(error) << "case: " << c.name;
            EXPECT_EQ(error->kind(), ErrorKind::Overflow) << "case: " << c.name;
            EXPECT_EQ(label("lblAverage"), "&Average: ") << "case: " << c.name;
            continue;
        }
        EXPECT_FALSE(error) << "case: " << c.name << ": " << error->what();
        // The double is exact here, since the sum is far below 2^53.
        const double total = 32767.0 * 65538 + 65540;
        EXPECT_EQ(label("lblAverage"), "&Average: " + numberText(total / 32768))
            << "case: " << c.name;

        // Printing goes on through the timer, with no report.
        setText("txtSpeed", "1");
        click("cmdStart");
        EXPECT_TRUE(QTest::qWaitFor([&] { return entries().size() > 32770; }, 5000))
            << "case: " << c.name;
        click("cmdStop");
        EXPECT_TRUE(reporter->messages.empty()) << "case: " << c.name;
        const auto printed = double(entries().size());
        EXPECT_EQ(label("lblAverage"),
                  "&Average: " + numberText((total + (printed - 32768) * 65540) / printed))
            << "case: " << c.name;
    }
}

TEST_F(Printing, unreachableService_atStartIsReportedAndSwitchesNothing)
{
    // The transport error is set before open(), so every request fails, including the first one
    // made by Start.
    transport = "http://127.0.0.1:1/v?n=1000: Couldn't connect to server";
    open();
    click("cmdStart");
    ASSERT_EQ(reporter->messages.size(), 1u);
    EXPECT_TRUE(reporter->messages[0].contains("Couldn't connect"))
        << reporter->messages[0].toStdString();
    EXPECT_TRUE(stopped());
}

TEST_F(Printing, serviceFailingDuringTicks_givesOneReportAndStops)
{
    answer(std::vector<int>(1000, 50));
    open();
    setText("txtSpeed", "5");
    click("cmdStart");
    // Changing the transport on every request made so far also reaches the object the reload will
    // use.
    transport = "http://127.0.0.1:1/v?n=1000: Couldn't connect to server";
    for (auto& r : requests)
        r->transport = transport; // the reload's request fails
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reporter->messages.empty(); }, 10000));
    QTest::qWait(50);
    EXPECT_EQ(reporter->messages.size(), 1u);
    EXPECT_TRUE(stopped());
    // 1000 values at two per entry make 500 entries a batch. The count stops at 450, nine tenths
    // of that.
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
    // The most recent request is the background reload. It is completed here with a failure.
    auto outstanding = requests.back();
    outstanding->transport = "http://127.0.0.1:1/v?n=1000: Couldn't connect to server";
    outstanding->advance(HttpRequest::Done);
    // The wait lets the failure be delivered and reported, and gives a second report, if any, time
    // to appear.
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
    // A buffer of 2 values holds exactly one number, so every tick needs a new batch.
    setText("txtBufferLenght", "2");
    form->txtBufferLenght_Change();
    form->cmdUpdate_Click(); // synchronous first fill
    form->tmrPrint_Timer();  // uses both values and asks asynchronously
    bool returned = false;
    bool abandoned = false;
    // The zero-delay timer starts the tick first. That tick then waits on the incomplete
    // asynchronous request until the close, queued for 50 ms later, runs during its wait and ends
    // it with WaitAbandoned.
    QTimer::singleShot(50, form.get(), [&] { form->close(); });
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
    // Only the first tick printed; the abandoned one added nothing.
    EXPECT_EQ(entries().size(), 1);
    EXPECT_TRUE(reporter->messages.empty());
}

} // namespace

namespace {

TEST_F(Printing, asynchronousRefillFailing_boxWhilePrinting_messageLineAfterStop)
{
    struct Case {
        const char* name;
        bool stopFirst;
    };
    const Case cases[] = {{"whilePrinting", false}, {"afterStop", true}};
    for (const auto& c : cases) {
        // State left over from the previous case is cleared, so the report count and
        // requests.back() only describe this form.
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

        // Only stderr written from here on is captured.
        const CapturedStderr stderrText;
        auto outstanding = requests.back();
        outstanding->transport = "http://127.0.0.1:1/v?n=20: Couldn't connect to server";
        outstanding->advance(HttpRequest::Done);
        QTest::qWait(20);

        EXPECT_TRUE(stopped()) << "case: " << c.name;
        const QString line = test::messageLine(*form);
        // After Stop the failure is not shown in a report box. It appears on the message line and
        // in stderr, prefixed with "Quenlar: ".
        if (c.stopFirst) {
            EXPECT_TRUE(reporter->messages.empty()) << "case: " << c.name;
            EXPECT_TRUE(line.contains("Couldn't connect")) << "case: " << c.name;
            EXPECT_TRUE(stderrText.text().contains("Quenlar: " + line))
                << "case: " << c.name << ": " << stderrText.text().toStdString();
        } else {
            // While printing, the failure is shown in exactly one report, and the message line
            // stays empty.
            ASSERT_EQ(reporter->messages.size(), 1u) << "case: " << c.name;
            EXPECT_TRUE(reporter->messages[0].contains("Couldn't connect")) << "case: " << c.name;
            EXPECT_EQ(line, "") << "case: " << c.name;
        }

        // A new batch asked for by hand puts the old failure aside.
        neverComplete = false;
        click("cmdUpdate");
        EXPECT_TRUE(test::messageLine(*form).startsWith("20 values from \""))
            << "case: " << c.name << ": " << test::messageLine(*form).toStdString();
        EXPECT_EQ(reporter->messages.size(), c.stopFirst ? 0u : 1u) << "case: " << c.name;
    }
}

// The list's menu and shortcuts, on a window that is shown as the user sees it.
// The tick as it was: the total read again from the text of every entry.
struct ReferenceTick {
    // Holds a value only when the recomputed total leaves the 32-bit range.
    std::optional<Error> error;
    QString average;
};
// Recomputes the total by reading every entry's text and adding it to a 32-bit total, step by
// step, through toWholeInt32. The first step that fails gives the same prefixed message the window
// uses. Otherwise it gives the average label. It is only called after ticks, when the model holds
// rows.
ReferenceTick referenceTick(const QAbstractItemModel& model)
{
    const StrictNumberReader readNumber;
    std::int32_t total = 0;
    for (int row = 0; row < model.rowCount(); ++row) {
        try {
            // The running total is widened to a double before the entry is added, so the addition
            // itself cannot wrap. Only the conversion back to 32 bits can raise.
            total = toWholeInt32(double(total) + readNumber(model.index(row, 0).data().toString()));
        } catch (const Error& e) {
            return {Error(e.kind(),
                          QStringLiteral("the total of the listed numbers: %1").arg(e.message())),
                    {}};
        }
    }
    return {{}, QStringLiteral("&Average: ") + numberText(double(total) / model.rowCount())};
}

TEST_F(Printing, longListWithOneOverflow_everyTickAgreesWithReadingEveryEntry)
{
    answer(std::vector<int>(1000, 100)); // every draw gives 1: an entry is its multiplier
    open();
    auto* model = static_cast<NumberListModel*>(control<QListView>("lstNumbers")->model());
    std::vector<double> start;
    for (int i = 0; i < 3000; ++i)
        start.push_back(double((i * 7919) % 20001 - 10000));
    model->append(start);
    form->cmdUpdate_Click();

    // Swings near both ends of the 32-bit range, a climb that passes the top once, then
    // entries that would bring the total back, one beyond the range of a double's digits,
    // and a negative zero.
    QStringList multipliers;
    // There are 272 ticks in all: 160 swings, 3 single values, 9 climbing steps and 100 more in
    // the closing loop.
    for (int i = 0; i < 40; ++i)
        multipliers << "2000000000.9"
                    << "-1999999999.7"
                    << "-2000000000"
                    << "1999999998.2";
    multipliers << "-7.5"
                << "12345"
                << "-0.5";
    for (int i = 0; i < 9; ++i)
        multipliers << "300000000";
    for (int i = 0; i < 20; ++i)
        multipliers << "-3000000000"
                    << "17"
                    << "-0.5"
                    << "1e16"
                    << "-2.5";

    int failures = 0;
    for (int tick = 0; tick < multipliers.size(); ++tick) {
        setText("txtMultiplier", multipliers[tick]);
        // The average label is read before the tick, to show that a tick which raises leaves it
        // unchanged.
        const QString averageBefore = label("lblAverage");
        std::optional<Error> raised;
        try {
            form->tmrPrint_Timer();
        } catch (const Error& e) {
            raised = e;
        }
        const ReferenceTick expected = referenceTick(*model);
        // The tick and the reference must agree on whether this tick raises. ASSERT is used
        // because `expected.error` is dereferenced below.
        ASSERT_EQ(raised.has_value(), expected.error.has_value()) << "tick " << tick;
        EXPECT_EQ(label("lblNumbers"), "&Numbers: " + QString::number(model->rowCount()))
            << "tick " << tick;
        if (raised) {
            ++failures;
            EXPECT_EQ(raised->kind(), expected.error->kind()) << "tick " << tick;
            EXPECT_EQ(raised->message(), expected.error->message()) << "tick " << tick;
            EXPECT_EQ(label("lblAverage"), averageBefore) << "tick " << tick;
        } else {
            EXPECT_EQ(label("lblAverage"), expected.average) << "tick " << tick;
        }
    }
    // The 102 failures are the climb's last two steps plus all 100 ticks that follow them.
    EXPECT_EQ(failures, 102); // from the climb's eighth step on
}

// Fills the list and shows the window active, so that key clicks, shortcuts and context menus
// reach the list.
class NumberList : public Printing {
protected:
    void showWith(const QStringList& numbers)
    {
        answer(std::vector<int>(1000, 100));
        open();
        std::vector<double> listed;
        for (const QString& n : numbers)
            listed.push_back(n.toDouble());
        model()->append(listed);
        form->show();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
    QListView* list() { return control<QListView>("lstNumbers"); }
    NumberListModel* model() { return static_cast<NumberListModel*>(list()->model()); }
    QAction* action(const char* name) { return form->findChild<QAction*>(QLatin1String(name)); }
    void select(int row)
    {
        // Focus is set before the current row so that shortcuts such as Ctrl+C act on the list.
        list()->setFocus();
        list()->setCurrentIndex(model()->index(row));
    }
    static QString clipboard() { return QGuiApplication::clipboard()->text(); }

    QTemporaryDir saveDir;
};

TEST_F(NumberList, rightClick_opensTheMenu_withWhatFitsTheList)
{
    struct Case {
        const char* name;
        QStringList numbers;
        int selected; // -1: none
        // Copy, Copy all, Save numbers..., Clear list, Distribution..., Edit my services...,
        // Keys...
        std::vector<bool> enabled;
    };
    const Case cases[] = {
        {"empty", {}, -1, {false, false, false, false, true, true, true, true}},
        {"nothingSelected", {"1", "2"}, -1, {false, true, true, true, true, true, true, true}},
        {"entrySelected", {"1", "2"}, 1, {true, true, true, true, true, true, true, true}},
    };
    for (const auto& c : cases) {
        ASSERT_NO_FATAL_FAILURE(showWith(c.numbers));
        if (c.selected >= 0)
            select(c.selected);
        QWidget* viewport = list()->viewport();
        const QPoint at(20, 5);
        // The context menu event is sent directly to the viewport. The popup is then found by
        // polling, because it may open inside its own event loop.
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
        QApplication::sendEvent(viewport, &event);
        QMenu* menu = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())); }, 2000))
            << "case: " << c.name;
        QStringList texts;
        std::vector<bool> enabled;
        for (QAction* a : menu->actions()) {
            // Separators are skipped, so only the actions' texts and enabled states are compared.
            if (a->isSeparator())
                continue;
            texts << a->text();
            enabled.push_back(a->isEnabled());
        }
        menu->close();
        EXPECT_EQ(texts,
                  QStringList({"&Copy", "Copy &all", QString::fromUtf8("&Save numbers\u2026"),
                               "C&lear list", QString::fromUtf8("&Pick from a list\u2026"),
                               QString::fromUtf8("&Distribution\u2026"),
                               QString::fromUtf8("&Edit my services\u2026"),
                               QString::fromUtf8("&Keys\u2026")}))
            << "case: " << c.name;
        EXPECT_EQ(enabled, c.enabled) << "case: " << c.name;
    }

    // Shift+F10, as elsewhere on the desktop.
    list()->setFocus();
    // Shift+F10 must open the same list menu.
    QTest::keyClick(list(), Qt::Key_F10, Qt::ShiftModifier);
    QMenu* menu = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())); }, 2000));
    EXPECT_EQ(menu->objectName(), "mnuNumbers");
    menu->close();
}

TEST_F(NumberList, copy_theSelectedEntry_byShortcutAndMenu_copyAll_everyEntryALine)
{
    ASSERT_NO_FATAL_FAILURE(showWith({"7", "-3", "10000"}));
    // Seeding the clipboard means a copy that did nothing would fail the check.
    QGuiApplication::clipboard()->setText("before");
    select(1);
    QTest::keyClick(list(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard(), "-3");

    select(2);
    action("mnuCopy")->trigger();
    EXPECT_EQ(clipboard(), "10000");

    action("mnuCopyAll")->trigger();
    // Copy all joins the entries with newlines and adds no newline at the end.
    EXPECT_EQ(clipboard(), "7\n-3\n10000");
    EXPECT_TRUE(reporter->messages.empty());
}

TEST_F(NumberList, saveNumbers_writesOneNumberALine_orReportsTheFileAndTheReason)
{
    struct Case {
        const char* name;
        QString answer;    // of the file dialog, relative to saveDir; "" cancels
        QByteArray before; // the file's content before the save; empty: no file
        QByteArray after;  // empty: no file
        bool reported;
    };
    const Case cases[] = {
        {"newFile", "numbers.txt", "", "7\n-3\n10000\n", false},
        {"overAnOldFile", "numbers.txt", "1\n2\n", "7\n-3\n10000\n", false},
        {"cancelled", "", "", "", false},
        {"missingFolder", "missing/numbers.txt", "", "", true},
    };
    for (const auto& c : cases) {
        ASSERT_NO_FATAL_FAILURE(showWith({"7", "-3", "10000"}));
        // Each case uses a new folder, so files from earlier cases cannot affect it.
        QTemporaryDir folder;
        const QString file = folder.filePath("numbers.txt");
        if (!c.before.isEmpty()) {
            QFile old(file);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write(c.before);
        }
        // An empty answer makes the chooser return an empty path, which the form treats as a
        // cancel.
        savePath = c.answer.isEmpty() ? QString() : folder.filePath(c.answer);
        reporter->messages.clear();
        action("mnuSaveNumbers")->trigger();

        ASSERT_EQ(reporter->messages.size(), c.reported ? 1u : 0u) << "case: " << c.name;
        if (c.reported) {
            EXPECT_TRUE(reporter->messages[0].contains(savePath))
                << "case: " << c.name << ": " << reporter->messages[0].toStdString();
            EXPECT_TRUE(reporter->messages[0].contains("No such file or directory"))
                << "case: " << c.name << ": " << reporter->messages[0].toStdString();
        }
        QFile saved(file);
        if (c.after.isEmpty()) {
            EXPECT_FALSE(saved.exists()) << "case: " << c.name;
        } else {
            ASSERT_TRUE(saved.open(QIODevice::ReadOnly)) << "case: " << c.name;
            EXPECT_EQ(saved.readAll(), c.after) << "case: " << c.name;
        }
        // The folder may hold only the numbers file. No second file may be left behind.
        const QStringList left = QDir(folder.path()).entryList(QDir::Files);
        EXPECT_EQ(left, c.after.isEmpty() ? QStringList() : QStringList({"numbers.txt"}))
            << "case: " << c.name;
    }
}

TEST_F(NumberList, saveShortcut_asksForAFile_suggestingTheLastOne)
{
    ASSERT_NO_FATAL_FAILURE(showWith({"5"}));
    savePath = saveDir.filePath("run.txt");
    // Ctrl+S is pressed while the speed box has focus, so the shortcut must work from anywhere in
    // the window.
    QTest::keyClick(control<QLineEdit>("txtSpeed"), Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(suggestedPaths.size(), 1);
    EXPECT_TRUE(suggestedPaths[0].endsWith("numbers.txt")) << suggestedPaths[0].toStdString();
    QFile saved(savePath);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), "5\n");

    action("mnuSaveNumbers")->trigger();
    ASSERT_EQ(suggestedPaths.size(), 2);
    // The second save suggests the path chosen the first time.
    EXPECT_EQ(suggestedPaths[1], savePath);
}

// Lowers the largest file this process may write, so that a save fails halfway.
class FileSizeLimit final {
public:
    // Only the soft limit is lowered, and the saved limit is restored later.
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        // Ignoring SIGXFSZ means a write past the limit fails with "File too large" instead of
        // ending the process.
        m_signal = std::signal(SIGXFSZ, SIG_IGN); // the write fails instead of ending the test
        rlimit lowered = m_saved;
        lowered.rlim_cur = bytes;
        // Records whether the limit took effect. Tests check this before relying on it.
        m_set = ::setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    // Restores the original limit and signal handler, so later tests can write files freely.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_signal);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool set() const { return m_set; }

private:
    rlimit m_saved{};
    void (*m_signal)(int) = SIG_DFL;
    bool m_set = false;
};

TEST_F(NumberList, saveFailingHalfway_leavesTheOldFileWhole_andNoPartOfTheNewOne)
{
    // 40,000 lines of "10000\n" come to 240,000 bytes, far beyond the 4096-byte limit, so the save
    // must fail partway through.
    ASSERT_NO_FATAL_FAILURE(showWith(QStringList(40000, "10000")));
    const QString file = saveDir.filePath("numbers.txt");
    {
        QFile old(file);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("1\n2\n");
    }
    savePath = file;
    {
        // The limit only applies while the save runs. The checks that follow read the file without
        // it.
        const FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.set());
        action("mnuSaveNumbers")->trigger();
    }
    ASSERT_EQ(reporter->messages.size(), 1u);
    EXPECT_TRUE(reporter->messages[0].contains(file)) << reporter->messages[0].toStdString();
    EXPECT_TRUE(reporter->messages[0].contains("File too large"))
        << reporter->messages[0].toStdString();
    QFile saved(file);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), "1\n2\n");
    // The old file must remain whole, and no partial file may be left in the folder.
    EXPECT_EQ(QDir(saveDir.path()).entryList(QDir::Files), QStringList({"numbers.txt"}));
}

TEST_F(NumberList, millionEntries_newEntryInView_keysAndClicksFindTheirRows)
{
    ASSERT_NO_FATAL_FAILURE(showWith({}));
    constexpr int listed = 1'000'000;
    model()->append(std::vector<double>(listed, 3));
    form->cmdUpdate_Click();
    form->tmrPrint_Timer(); // prints 10000
    // The tick's entry is row 1,000,000, after the million preloaded threes.
    const QModelIndex last = model()->index(listed);
    EXPECT_EQ(list()->currentIndex(), last);
    // The new entry must be scrolled into view, and a hit test at its centre must map back to its
    // row.
    EXPECT_TRUE(list()->viewport()->rect().contains(list()->visualRect(last)));
    EXPECT_EQ(list()->indexAt(list()->visualRect(last).center()), last);
    EXPECT_EQ(label("lblNumbers"), "&Numbers: 1000001");

    list()->setFocus();
    QTest::keyClick(list(), Qt::Key_Home);
    EXPECT_EQ(list()->currentIndex().row(), 0);
    // Home also scrolls the view, so the point at the top left of the viewport lies on row 0.
    EXPECT_EQ(list()->indexAt({2, 2}).row(), 0); // scrolled to the top
    QTest::keyClick(list(), Qt::Key_Down);
    EXPECT_EQ(list()->currentIndex().row(), 1);
    QTest::keyClick(list(), Qt::Key_PageDown);
    const int paged = list()->currentIndex().row();
    EXPECT_GT(paged, 10);
    EXPECT_TRUE(list()->viewport()->rect().contains(list()->visualRect(list()->currentIndex())));
    QTest::keyClick(list(), Qt::Key_End);
    EXPECT_EQ(list()->currentIndex().row(), listed);
    EXPECT_EQ(list()->currentIndex().data().toString(), "10000");

    const QModelIndex top = list()->indexAt({2, 2});
    ASSERT_TRUE(top.isValid());
    EXPECT_LT(top.row(), listed);
    // A click at the top left selects whichever row is showing there. That is a preloaded entry,
    // so Copy gives "3".
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, {2, 2});
    EXPECT_EQ(list()->currentIndex(), top);
    EXPECT_TRUE(list()->selectionModel()->isSelected(top));
    action("mnuCopy")->trigger();
    EXPECT_EQ(clipboard(), "3");
}

TEST_F(NumberList, clearList_afterTheTotalOverflowed_printsAgainFromAnEmptyList)
{
    ASSERT_NO_FATAL_FAILURE(showWith({}));
    // As in the overflow test above, the third entry of 1e9 overflows the total and stops
    // printing.
    setText("txtMultiplier", "1000000000");
    setText("txtSpeed", "10");
    click("cmdStart");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reporter->messages.empty(); }, 5000));
    ASSERT_EQ(entries().size(), 3);
    ASSERT_TRUE(stopped());

    action("mnuClearList")->trigger();
    EXPECT_TRUE(entries().isEmpty());
    // Clearing the list empties all three labels, not just the list.
    EXPECT_EQ(label("lblNumbers"), "&Numbers: ");
    EXPECT_EQ(label("lblAverage"), "&Average: ");
    EXPECT_EQ(label("lblBufferStatus"), "&Buffer:");
    EXPECT_TRUE(stopped());

    // The same overflow comes again on the same tick: the third entry.
    click("cmdStart");
    // The second report arrives on the same third entry. This shows that clearing restarted the
    // total from zero.
    ASSERT_TRUE(QTest::qWaitFor([&] { return reporter->messages.size() == 2; }, 5000));
    EXPECT_EQ(entries(), QStringList(3, "1000000000"));
    EXPECT_EQ(label("lblNumbers"), "&Numbers: 3");
    EXPECT_EQ(label("lblAverage"), "&Average: 1000000000");
    EXPECT_TRUE(stopped());
}

} // namespace

namespace {

// Ticks as fast as they come paint the window once a frame, and each tick leaves its labels
// and its entry as it always did.
TEST_F(Printing, ticksFasterThanFrames_paintOnceAFrame_labelsRightAfterEachTick)
{
    // open() runs before answer(), which works because the reply is only copied when Start makes
    // its requests.
    ASSERT_NO_FATAL_FAILURE(open());
    std::vector<int> values;
    for (int i = 0; i <= 100; ++i)
        values.push_back(i);
    answer(values);
    setText("txtBufferLenght", "100");
    form->txtBufferLenght_Change();
    // A speed of 0 keeps the timer from ticking, so the loop below makes every tick itself.
    setText("txtSpeed", "0");
    setText("txtMultiplier", "100");
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    click("cmdStart");

    // Counts the paint events the numbers label receives, without consuming any of them.
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            paints += e->type() == QEvent::Paint;
            return false;
        }
    } labelPaints;
    control<QLabel>("lblNumbers")->installEventFilter(&labelPaints);
    const FramePacer* pacer = form->findChild<FramePacer*>();
    ASSERT_TRUE(pacer);
    const int pacedBefore = pacer->paints();

    QElapsedTimer clock;
    clock.start();
    int ticks = 0;
    // The loop runs for at least 100 ticks and at least 300 ms, whichever lasts longer.
    while (ticks < 100 || clock.elapsed() < 300) {
        form->tmrPrint_Timer();
        ++ticks;
        // What the handler set, before anything is painted.
        ASSERT_EQ(label("lblNumbers"), QStringLiteral("&Numbers: %1").arg(ticks));
        ASSERT_EQ(entries().size(), ticks);
        // Processing events after each tick gives the window a chance to paint. Paints must still
        // stay within one per frame.
        QApplication::processEvents(); // a pass of the event loop after every tick
    }
    const qint64 elapsed = clock.elapsed();
    // The wait lets the last deferred paint happen before the screen is compared with the widget.
    QTest::qWait(50); // the last held paint
    // Frames are taken as about 16 ms each, with two to spare. For example, 320 ms allows 22
    // paints.
    const int frames = int(elapsed / 16) + 2;
    EXPECT_LE(labelPaints.paints, frames) << ticks << " ticks in " << elapsed << " ms";
    EXPECT_GE(labelPaints.paints, 1);
    EXPECT_LE(pacer->paints() - pacedBefore, frames);
    // The screen shows the last state.
    QLabel* numbers = control<QLabel>("lblNumbers");
    const QPoint at = numbers->mapTo(form.get(), QPoint(0, 0));
    const QImage onScreen =
        form->screen()
            ->grabWindow(form->winId(), at.x(), at.y(), numbers->width(), numbers->height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    // The window's pixels on screen must match the label rendered from its current text, showing
    // that the final state was painted.
    EXPECT_EQ(
        onScreen,
        form->grab(QRect(at, numbers->size())).toImage().convertToFormat(QImage::Format_RGB32))
        << "the label on the screen is not its latest text";
    click("cmdStop");
}

} // namespace
