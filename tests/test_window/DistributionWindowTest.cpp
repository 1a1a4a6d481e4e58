// SPDX-License-Identifier: GPL-3.0-or-later
// The Distribution window: opening it, its live figures and histogram, its redraws.
#include "test_window/DistributionWindow.h"
#include "statistics/DrawnNumberStatistics.h"
#include "statistics/RawValueStatistics.h"
#include "test_window/frmMain.h"
#include "tests/support/FakeHttpRequest.h"
#include "tests/support/QStringPrinter.h"
#include "tests/support/RecordingReporter.h"
#include "tests/support/WindowEnvironment.h"

#include <QAction>
#include <QApplication>
#include <QBarSeries>
#include <QBarSet>
#include <QChartView>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QListView>
#include <QMenu>
#include <QScreen>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QValueAxis>

#include <cmath>

#include <gtest/gtest.h>

using namespace quenlar;
using namespace quenlar::test;

namespace {

// Raw values 0 to 100, a value per line.
const char* catalogue = R"(<c><collection><service name="Hundred">
<description>values 0 to 100</description>
<request type="get" async="false">http://127.0.0.1:1/v</request><data>n=%amount%</data>
<limits><amount min="1" max="1000"/><number min="0" max="100"/></limits>
<reader><begin>0</begin><end>0</end><replace/><delimiter>%0A</delimiter><method>1</method><trim/></reader>
</service></collection></c>)";

// Each test starts from the same state. A catalogue holds one service, and every fake request
// answers with the same 1000 values. The main window is loaded, shown and made active, and Update
// has been clicked once, so the raw batch is already fetched. The helpers then find the
// Distribution window's table and chart by their object names.
class Distribution : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Spread, but not evenly: the figures are not trivial.
        for (int i = 0; i < 1000; ++i)
            values.push_back((i * i * 37 + i * 11) % 101);
        // The values are laid out one per line, the way the catalogue's reader splits them. The
        // formula keeps each value in 0..100, the service's number limits: i = 1 gives (37 + 11) %
        // 101 = 48, and i = 2 gives (148 + 22) % 101 = 69.
        QString text;
        for (const int v : values)
            text += QString::number(v) + u'\n';
        QFile file(m_dir.filePath("Services.xml"));
        // A failed ASSERT here ends SetUp before the form is built, so the test body's calls on
        // form would find it null.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(catalogue);
        file.close();
        // The text is captured by value, so each request the form makes is a new fake that answers
        // with the whole 1000-value batch, whatever happens to the fixture's locals.
        const HttpRequestFactory factory = [text] {
            auto r = std::make_shared<FakeHttpRequest>();
            r->text = text;
            return r;
        };
        // The reporter is shared with the form, so tests can read the messages the window would
        // have shown.
        form = std::make_unique<frmMain>(test::windowEnvironment(m_dir.path(), reporter, factory));
        // Form_Load runs before show, as the program runs it. Waiting for the window to become
        // active lets the key clicks and focus changes in later tests reach it.
        form->Form_Load();
        form->show();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        // This fetch is where the Raw column's count of 1000 comes from. The later tests check
        // that count without fetching again.
        form->cmdUpdate_Click();
    }

    // Each call runs the print timer's handler directly, without the timer, and draws one number.
    // At accuracy 2 each number uses two raw values, so 120 ticks use 240 of them.
    void tick(int times)
    {
        for (int i = 0; i < times; ++i)
            form->tmrPrint_Timer();
    }

    // Null until the menu has created the window. The window is a child of the form, and after
    // that the same instance is found again.
    DistributionWindow* window() { return form->findChild<DistributionWindow*>(); }

    // The window, opened and drawn.
    DistributionWindow* opened()
    {
        // The same menu handler both creates the window and shows it again once it has been
        // closed.
        form->mnuDistribution_Click();
        DistributionWindow* w = window();
        // This is an EXPECT, because a fatal assertion cannot return a value. Callers that need
        // the window ASSERT on the pointer themselves.
        EXPECT_TRUE(w && QTest::qWaitForWindowExposed(w));
        return w;
    }

    // Finds the row by its vertical header text. If no row matches, it fails the test and returns
    // an empty string rather than stopping.
    QString cell(const QString& row, int column)
    {
        auto* table = window()->findChild<QTableWidget*>("tblQuality");
        for (int r = 0; r < table->rowCount(); ++r)
            if (table->verticalHeaderItem(r)->text() == row)
                return table->item(r, column)->text();
        ADD_FAILURE() << "no row " << row.toStdString();
        return {};
    }
    // The figure a cell begins with.
    double leading(const QString& row, int column)
    {
        // Takes the text up to the first space, so a cell such as "12.3 (99 degrees…)" gives 12.3.
        // Text that is not a number gives 0.
        return cell(row, column).section(u' ', 0, 0).toDouble();
    }

    // The histogram's first series holds the bars. The qobject_cast gives null if the series are
    // in another order.
    QBarSet* bars()
    {
        auto* series = qobject_cast<QBarSeries*>(
            window()->findChild<QChartView*>("chtHistogram")->chart()->series().at(0));
        return series->barSets().at(0);
    }
    // The second series is the line of expected counts, drawn over the bars.
    QLineSeries* curve()
    {
        return qobject_cast<QLineSeries*>(
            window()->findChild<QChartView*>("chtHistogram")->chart()->series().at(1));
    }

    // The raw values are kept so the tests can recompute the expected statistics themselves.
    std::vector<int> values;
    QTemporaryDir m_dir;
    std::shared_ptr<RecordingReporter> reporter = std::make_shared<RecordingReporter>();
    // Members are destroyed in reverse order, so the form goes before the reporter and the
    // temporary folder it uses.
    std::unique_ptr<frmMain> form;
};

// These are the table's column indexes, raw values and drawn numbers.
constexpr int Raw = 0;
constexpr int Drawn = 1;

TEST_F(Distribution, opensFromTheListMenuAndWithCtrlD_leavingTheMainWindowAsItWas)
{
    const QSize size = form->size();
    auto* list = form->findChild<QListView*>("lstNumbers");
    const QRect listGeometry = list->geometry();

    // The list's menu: the entry is in the last but one group, before "Edit my services…" and
    // "Keys…".
    QWidget* viewport = list->viewport();
    // The point lies inside the list's viewport, so the context menu is the list's own.
    const QPoint at(20, 5);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    QApplication::sendEvent(viewport, &event);
    QMenu* menu = nullptr;
    // The popup may not be active the moment the event returns, so the wait polls for it and keeps
    // it in menu.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())); }, 2000));
    // The entry is counted from the end, the fourth action before the last.
    QAction* entry = menu->actions().value(menu->actions().size() - 4);
    EXPECT_EQ(entry->text(), QString::fromUtf8("&Distribution\u2026"));
    EXPECT_TRUE(entry->isEnabled()) << "also with an empty list";
    // The menu is closed first, and the action is triggered directly, as a click on it would
    // trigger it.
    menu->close();
    entry->trigger();
    ASSERT_TRUE(window());
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window()));
    // The window is not modal, so the main window stays usable while it is open.
    EXPECT_FALSE(window()->isModal());
    window()->close();
    EXPECT_FALSE(window()->isVisible());

    // Ctrl+D from the main window, wherever its focus is.
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    auto* speed = form->findChild<QLineEdit*>("txtSpeed");
    speed->setFocus();
    // The key goes to a line edit, so the shortcut has to reach the window from a focused child.
    QTest::keyClick(speed, Qt::Key_D, Qt::ControlModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window()->isVisible(); }, 2000));
    // A second opening shows the existing window again rather than making another.
    EXPECT_EQ(form->findChildren<DistributionWindow*>().size(), 1) << "one window, shown again";

    // Opening the window must not resize the main window or move its list.
    EXPECT_EQ(form->size(), size);
    EXPECT_EQ(list->geometry(), listGeometry);
}

TEST_F(Distribution, opensBesideTheMainWindow_rightElseLeft_elseWhereItFits)
{
    // The offscreen screen is 800 by 600: too small for the window's own size, so a smaller
    // one shows both sides.
    const QRect available = form->screen()->availableGeometry();
    // The window is opened once so that it exists, then closed and shrunk to 200 by 200 so that it
    // can fit on either side.
    DistributionWindow* w = opened();
    ASSERT_TRUE(w);
    w->close();
    w->resize(200, 200);
    struct Case {
        const char* name;
        QPoint mainAt;
        QSize size;
        const char* side; // "right", "left" or "" where it fits
    };
    // In the right case the main window sits at the left edge, which leaves room on its right. In
    // the left case it sits at the right edge. In neitherSide the window is as wide as the screen,
    // so neither side has room and only its top and its fit are checked.
    const Case cases[] = {
        {"right", available.topLeft() + QPoint(20, 40), {200, 200}, "right"},
        {"left", available.topRight() + QPoint(-form->width() - 20, 40), {200, 200}, "left"},
        {"neitherSide", available.topLeft() + QPoint(20, 40), {available.width(), 200}, ""},
    };
    for (const auto& c : cases) {
        form->move(c.mainAt);
        w->resize(c.size);
        // Each showing places the window again, using the main window's position at that moment.
        w = opened();
        const QRect mine = form->frameGeometry();
        const QRect its = w->frameGeometry();
        if (QByteArray(c.side) == "right") {
            // The frames are adjacent: a main window with left edge 20 and width w puts the
            // window's left edge at 20 + w.
            EXPECT_EQ(its.left(), mine.left() + mine.width()) << "case: " << c.name;
        } else if (QByteArray(c.side) == "left") {
            EXPECT_EQ(its.left() + its.width(), mine.left()) << "case: " << c.name;
        }
        // In every case the tops are aligned, and the whole frame lies within the available area.
        EXPECT_EQ(its.top(), mine.top()) << "case: " << c.name;
        EXPECT_TRUE(available.contains(its)) << "case: " << c.name;
        w->close();
    }
}

TEST_F(Distribution, countAxis_hasWholeTicks_emptyOrFull)
{
    DistributionWindow* w = opened();
    auto* axis = qobject_cast<QValueAxis*>(
        w->findChild<QChartView*>("chtHistogram")->chart()->axes(Qt::Vertical).value(0));
    ASSERT_TRUE(axis);
    // Checks for whole-number ticks. The ticks are dynamic and anchored at 0, the step is a whole
    // number of at least 1, the top is a multiple of the step with at most 10 steps, and the
    // labels show no decimals.
    const auto expectWhole = [&](const char* when, double top) {
        EXPECT_EQ(axis->tickType(), QValueAxis::TicksDynamic) << when;
        EXPECT_EQ(axis->tickAnchor(), 0) << when;
        EXPECT_GE(axis->tickInterval(), 1) << when;
        EXPECT_EQ(axis->tickInterval(), std::round(axis->tickInterval())) << when;
        EXPECT_EQ(axis->min(), 0) << when;
        EXPECT_GE(axis->max(), top) << when;
        EXPECT_EQ(std::fmod(axis->max(), axis->tickInterval()), 0) << when;
        EXPECT_LE(axis->max() / axis->tickInterval(), 10) << when;
        EXPECT_EQ(axis->labelFormat(), "%.0f") << when;
    };
    // With no numbers drawn yet, the axis runs 0 to 5 in steps of 1.
    expectWhole("empty", 5);
    EXPECT_EQ(axis->max(), 5);
    EXPECT_EQ(axis->tickInterval(), 1);

    QSignalSpy redrawn(w, &DistributionWindow::redrawn);
    // After 400 ticks, the top of the axis must reach the tallest bar and still keep whole steps.
    tick(400);
    ASSERT_TRUE(redrawn.wait(2000));
    double top = 0;
    for (int k = 0; k < bars()->count(); ++k)
        top = std::max(top, bars()->at(k));
    expectWhole("full", top);
}

TEST_F(Distribution, escapeAndCtrlW_closeIt)
{
    // Each shortcut is sent to the table inside the window. Only the Distribution window closes,
    // and the main window stays shown.
    for (const QKeyCombination keys :
         {QKeyCombination(Qt::Key_Escape), QKeyCombination(Qt::ControlModifier, Qt::Key_W)}) {
        DistributionWindow* w = opened();
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
        QTest::keyClick(w->findChild<QTableWidget*>("tblQuality"), keys.key(),
                        keys.keyboardModifiers());
        EXPECT_TRUE(QTest::qWaitFor([&] { return !w->isVisible(); }, 2000))
            << QKeySequence(keys).toString().toStdString();
        EXPECT_TRUE(form->isVisible());
    }
}

TEST_F(Distribution, afterTicks_showsTheFiguresAndHistogramOfTheStatisticsUnit)
{
    DistributionWindow* w = opened();
    QSignalSpy redrawn(w, &DistributionWindow::redrawn);
    // The 120 ticks are followed by a wait for the redraw, because ticks alone never draw.
    tick(120);
    ASSERT_TRUE(redrawn.wait(2000));

    // The same values through the statistics unit: the whole batch, and the numbers drawn,
    // each the mean of two raw values scaled to 0..1.
    stats::RawValueStatistics raw(0, 100);
    for (const int v : values)
        raw.add(v);
    stats::DrawnNumberStatistics drawn(0, 100, 2);
    for (int i = 0; i < 120; ++i)
        drawn.add((values[std::size_t(2 * i)] + values[std::size_t(2 * i + 1)]) / 200.0);
    const struct {
        const char* name;
        int column;
        stats::Summary expected;
    } cases[] = {{"raw", Raw, raw.summary()}, {"drawn", Drawn, drawn.summary()}};
    for (const auto& c : cases) {
        EXPECT_EQ(cell("Count", c.column), QString::number(c.expected.count)) << "case: " << c.name;
        // chiSquare and pValue are optional, so they are asserted present before being
        // dereferenced.
        ASSERT_TRUE(c.expected.chiSquare && c.expected.pValue) << "case: " << c.name;
        // The tolerances are relative, because the table shows rounded text. The p-value is
        // allowed 1%, the other figures one part in 100000.
        EXPECT_NEAR(leading("Chi-square", c.column), *c.expected.chiSquare,
                    1e-5 * *c.expected.chiSquare)
            << "case: " << c.name;
        EXPECT_TRUE(cell("Chi-square", c.column)
                        .contains(QStringLiteral("(%1 degrees").arg(c.expected.degreesOfFreedom)))
            << "case: " << c.name;
        EXPECT_NEAR(leading("p-value", c.column), *c.expected.pValue, 1e-2 * *c.expected.pValue)
            << "case: " << c.name;
        EXPECT_NEAR(leading("Mean", c.column), c.expected.mean, 1e-5 * c.expected.mean)
            << "case: " << c.name;
    }

    QBarSet* set = bars();
    // The bars must hold the observed counts and the curve the expected counts, one of each per
    // bin of the drawn statistics.
    ASSERT_EQ(set->count(), drawn.bins());
    const std::vector<double> expected = drawn.expectedHistogram();
    ASSERT_EQ(curve()->count(), drawn.bins());
    for (int k = 0; k < drawn.bins(); ++k) {
        EXPECT_EQ(set->at(k), double(drawn.histogram()[std::size_t(k)])) << "bin " << k;
        EXPECT_DOUBLE_EQ(curve()->at(k).y(), expected[std::size_t(k)]) << "bin " << k;
    }
    // With this data set either verdict may come out, so both sentence forms are accepted.
    EXPECT_TRUE(w->findChild<QLabel*>("lblDrawnVerdict")
                    ->text()
                    .startsWith("Drawn numbers: consistent with the distribution of a mean of 2 "
                                "values, p = ") ||
                w->findChild<QLabel*>("lblDrawnVerdict")->text().contains("p below"));
}

TEST_F(Distribution, redraws_atMostFourTimesASecond_andNotWhileHidden)
{
    DistributionWindow* w = opened();
    QSignalSpy redrawn(w, &DistributionWindow::redrawn);

    // A burst of ticks between two looks at the event loop: one redraw, after the interval.
    tick(50);
    // A burst of ticks only schedules a redraw. Waiting three intervals then shows that the 50
    // ticks were merged into one.
    EXPECT_EQ(redrawn.count(), 0) << "nothing is drawn on the tick's path";
    QTest::qWait(3 * DistributionWindow::RedrawIntervalMs);
    EXPECT_EQ(redrawn.count(), 1);
    EXPECT_EQ(cell("Count", Drawn), "50");

    // Printing at a steady pace: the window follows, but not at the pace of the ticks.
    redrawn.clear();
    QElapsedTimer clock;
    clock.start();
    // For about 1.2 s a tick comes every 10 ms or so. The redraw count must grow, but stay within
    // one redraw per interval plus one: with a 250 ms interval, 1200 / 250 + 1 = 5.
    while (clock.elapsed() < 1200) {
        tick(1);
        QTest::qWait(10);
    }
    const qint64 elapsed = clock.elapsed();
    QTest::qWait(2 * DistributionWindow::RedrawIntervalMs);
    EXPECT_GE(redrawn.count(), 2);
    EXPECT_LE(redrawn.count(), elapsed / DistributionWindow::RedrawIntervalMs + 1);

    // Once the window is closed, ticks keep reaching the statistics but never cause a redraw.
    w->close();
    redrawn.clear();
    tick(20);
    QTest::qWait(2 * DistributionWindow::RedrawIntervalMs);
    EXPECT_EQ(redrawn.count(), 0) << "a hidden window does not draw";
}

TEST_F(Distribution, aNewAccuracyOrAClearedList_startsTheDrawnNumbersAfresh)
{
    DistributionWindow* w = opened();
    QSignalSpy redrawn(w, &DistributionWindow::redrawn);
    tick(30);
    ASSERT_TRUE(redrawn.wait(2000));
    EXPECT_EQ(cell("Count", Drawn), "30");

    auto* accuracy = form->findChild<QLineEdit*>("txtBufferAccuracy");
    // The text is set, and then the form's change handler is called directly, as the form's own
    // change event would call it.
    accuracy->setText("3");
    form->txtBufferAccuracy_Change();
    tick(7);
    ASSERT_TRUE(redrawn.wait(2000));
    // The drawn numbers restart at the change, so only the 7 ticks after it are counted.
    EXPECT_EQ(cell("Count", Drawn), "7");
    EXPECT_EQ(cell("Count", Raw), "1000") << "the raw values do not depend on the accuracy";
    EXPECT_TRUE(w->findChild<QLabel*>("lblSettings")
                    ->text()
                    .contains("Drawn numbers started afresh: the accuracy changed from 2 to 3."));
    // This model stands for accuracy 3 with 7 numbers. Only its expected histogram is compared,
    // and that curve must match whatever values were drawn.
    stats::DrawnNumberStatistics model(0, 100, 3);
    for (int i = 0; i < 7; ++i)
        model.add(0.5);
    double observed = 0;
    for (int k = 0; k < bars()->count(); ++k) {
        observed += bars()->at(k);
        EXPECT_NEAR(curve()->at(k).y(), model.expectedHistogram()[std::size_t(k)], 1e-12)
            << "the curve for accuracy 3, bin " << k;
    }
    // The bars must add up to exactly the 7 numbers drawn after the change.
    EXPECT_EQ(observed, 7.0);

    // Clearing the list empties both columns. With no numbers, the serial correlation is shown as
    // undefined rather than as a figure.
    form->findChild<QAction*>("mnuClearList")->trigger();
    ASSERT_TRUE(redrawn.wait(2000));
    EXPECT_EQ(cell("Count", Drawn), "0");
    EXPECT_EQ(cell("Count", Raw), "0");
    EXPECT_EQ(cell("Serial correlation", Drawn), "undefined");
    EXPECT_TRUE(w->findChild<QLabel*>("lblSettings")
                    ->text()
                    .contains("Started afresh: the list was cleared."));
}

} // namespace
