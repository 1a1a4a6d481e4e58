// SPDX-License-Identifier: GPL-3.0-or-later
#include "test_window/DistributionWindow.h"

#include "statistics/ChiSquare.h"
#include "test_window/LiveStatistics.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QHeaderView>
#include <QLabel>
#include <QLineSeries>
#include <QPen>
#include <QShortcut>
#include <QTableWidget>
#include <QValueAxis>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

namespace quenlar {

namespace {

// Row order matches the vertical header labels set in the constructor. Rows is the count, used to
// size the table, so a new row needs both an entry here and a label there.
enum Row { Count, Mean, ChiSquare, PValue, Entropy, Correlation, MonteCarloPi, Outside, Rows };
// Column 0 holds the raw values and column 1 the drawn numbers, in the order of the horizontal
// headers.
enum Column { RawColumn, DrawnColumn };

// Six significant digits, in exponent form only for very large or very small values; for example,
// 3.14159265 shows as 3.14159.
QString figure(double value)
{
    return QString::number(value, 'g', 6);
}

// A missing value shows the given wording in place of a number.
QString optionalFigure(const std::optional<double>& value, const QString& missing)
{
    return value ? figure(*value) : missing;
}

// One column of the quality table.
void fillColumn(QTableWidget& table, int column, const stats::Summary& s, bool bytes)
{
    // Each cell is made new, with flags for enabled and selectable only. Without the editable
    // flag, the cell cannot be edited even if the table's edit triggers change.
    const auto put = [&](int row, const QString& text) {
        auto* item = new QTableWidgetItem(text);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        table.setItem(row, column, item);
    };
    put(Count, QString::number(s.count));
    // With no values, a mean means nothing, so the cell reads "none yet" instead of a figure.
    // Otherwise the expected mean is shown next to it for comparison.
    put(Mean, s.count
                  ? QStringLiteral("%1 (expected %2)").arg(figure(s.mean), figure(s.expectedMean))
                  : QStringLiteral("none yet"));
    put(ChiSquare, s.chiSquare ? QStringLiteral("%1 (%2 degrees of freedom)")
                                     .arg(figure(*s.chiSquare))
                                     .arg(s.degreesOfFreedom)
                               : QStringLiteral("too few values"));
    // The p-value gets three significant digits. The approximate-model note is added only when the
    // summary's model is not exact.
    put(PValue, s.pValue ? QString::number(*s.pValue, 'g', 3) +
                               (s.exactModel ? QString() : QStringLiteral(" (approximate model)"))
                         : QStringLiteral("too few values"));
    put(Entropy,
        s.entropyBits
            ? QStringLiteral("%1 of %2").arg(figure(*s.entropyBits), figure(s.maxEntropyBits))
            : QStringLiteral("none yet"));
    put(Correlation, optionalFigure(s.serialCorrelation, QStringLiteral("undefined")));
    // Monte Carlo pi is filled in only for the raw column of a byte service. The drawn column and
    // non-byte raw values get a reason instead. The error is the estimate minus pi; for example,
    // 3.1456 gives an error of 0.00400735.
    if (column == DrawnColumn)
        put(MonteCarloPi, QStringLiteral("not for drawn numbers"));
    else if (!bytes)
        put(MonteCarloPi, QStringLiteral("only for byte services"));
    else
        put(MonteCarloPi, s.monteCarloPi ? QStringLiteral("%1 (error %2)")
                                               .arg(figure(*s.monteCarloPi),
                                                    figure(*s.monteCarloPi - std::numbers::pi))
                                         : QStringLiteral("too few bytes"));
    put(Outside, QString::number(s.outside));
}

} // namespace

DistributionWindow::DistributionWindow(const LiveStatistics& statistics, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_statistics(statistics)
{
    setObjectName(QStringLiteral("frmDistribution"));
    setWindowTitle(QStringLiteral("Distribution \u2013 Quenlar"));
    resize(560, 640);

    // Closed as a dialog is, by Escape and the desktop's close keys.
    for (const QKeySequence& keys :
         {QKeySequence(QKeySequence::Close), QKeySequence(Qt::CTRL | Qt::Key_W),
          QKeySequence(Qt::Key_Escape)}) {
        auto* shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this, &QWidget::close);
    }

    // Single-shot, and statisticsChanged starts it only when it is idle, so there is at most one
    // redraw per 250 ms however often the statistics grow.
    m_redrawTimer.setSingleShot(true);
    m_redrawTimer.setInterval(RedrawIntervalMs);
    connect(&m_redrawTimer, &QTimer::timeout, this, &DistributionWindow::redraw);

    lblSettings = new QLabel(this);
    lblSettings->setObjectName(QStringLiteral("lblSettings"));
    lblSettings->setWordWrap(true);
    lblSettings->setTextFormat(Qt::PlainText);

    m_observed = new QBarSet(QStringLiteral("Drawn numbers"));
    auto* bars = new QBarSeries;
    bars->setObjectName(QStringLiteral("serHistogram"));
    // A bar width of 1.0 leaves no gaps between bars, so each bar fills its bin as a histogram
    // does.
    bars->setBarWidth(1.0);
    bars->append(m_observed);
    m_expected = new QLineSeries;
    m_expected->setObjectName(QStringLiteral("serExpected"));
    m_expected->setName(QStringLiteral("Expected"));
    QPen pen(Qt::darkRed);
    pen.setWidth(2);
    m_expected->setPen(pen);

    m_chart = new QChart;
    m_chart->addSeries(bars);
    m_chart->addSeries(m_expected);
    // The bars need a category axis, whose twenty labels do not fit; a value axis over the
    // same width gives the scale 0 to 1, and the curve is drawn at the middles of the bins.
    auto* binAxis = new QBarCategoryAxis;
    // One category per bin gives the bars their places. Labels and grid are hidden, and the value
    // axis below carries the visible scale.
    for (int k = 0; k < LiveStatistics::Bins; ++k)
        binAxis->append(QString::number(k));
    binAxis->setLabelsVisible(false);
    binAxis->setGridLineVisible(false);
    auto* numberAxis = new QValueAxis;
    numberAxis->setRange(0, 1);
    // Six ticks over 0 to 1 give the labels 0.0, 0.2, 0.4, 0.6, 0.8 and 1.0.
    numberAxis->setTickCount(6);
    numberAxis->setLabelFormat(QStringLiteral("%.1f"));
    numberAxis->setTitleText(QStringLiteral("drawn number"));
    m_countAxis = new QValueAxis;
    m_countAxis->setTitleText(QStringLiteral("count"));
    m_countAxis->setLabelFormat(QStringLiteral("%.0f"));
    // Dynamic ticks anchored at 0 let drawHistogram set the spacing with setTickInterval, so every
    // tick falls on a whole count.
    m_countAxis->setTickType(QValueAxis::TicksDynamic);
    m_countAxis->setTickAnchor(0);
    m_chart->addAxis(binAxis, Qt::AlignBottom);
    m_chart->addAxis(numberAxis, Qt::AlignBottom);
    m_chart->addAxis(m_countAxis, Qt::AlignLeft);
    bars->attachAxis(binAxis);
    bars->attachAxis(m_countAxis);
    // The curve uses the 0 to 1 axis and the bars use the category axis. Both share the count
    // axis, so their heights compare directly.
    m_expected->attachAxis(numberAxis);
    m_expected->attachAxis(m_countAxis);
    m_chart->legend()->setAlignment(Qt::AlignBottom);
    chtHistogram = new QChartView(m_chart, this);
    chtHistogram->setObjectName(QStringLiteral("chtHistogram"));
    chtHistogram->setRenderHint(QPainter::Antialiasing);
    chtHistogram->setMinimumHeight(260);
    chtHistogram->setAccessibleName(QStringLiteral("Histogram of drawn numbers"));

    // The table is sized from the Row enum. Because it has two columns, RawColumn and DrawnColumn
    // index it directly.
    tblQuality = new QTableWidget(Rows, 2, this);
    tblQuality->setObjectName(QStringLiteral("tblQuality"));
    tblQuality->setHorizontalHeaderLabels(
        {QStringLiteral("Raw values"), QStringLiteral("Drawn numbers")});
    tblQuality->setVerticalHeaderLabels({
        QStringLiteral("Count"),
        QStringLiteral("Mean"),
        QStringLiteral("Chi-square"),
        QStringLiteral("p-value"),
        QStringLiteral("Entropy, bits per value"),
        QStringLiteral("Serial correlation"),
        QStringLiteral("Monte Carlo pi"),
        QStringLiteral("Outside the model"),
    });
    tblQuality->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    tblQuality->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    tblQuality->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblQuality->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    tblQuality->setAccessibleName(QStringLiteral("Quality figures"));

    lblRawVerdict = new QLabel(this);
    lblRawVerdict->setObjectName(QStringLiteral("lblRawVerdict"));
    lblRawVerdict->setWordWrap(true);
    lblDrawnVerdict = new QLabel(this);
    lblDrawnVerdict->setObjectName(QStringLiteral("lblDrawnVerdict"));
    lblDrawnVerdict->setWordWrap(true);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblSettings);
    layout->addWidget(chtHistogram, 1);
    layout->addWidget(tblQuality);
    layout->addWidget(lblRawVerdict);
    layout->addWidget(lblDrawnVerdict);
    // Filled once at construction, so the labels and table are not blank before the first show.
    redraw();
}

void DistributionWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    redraw(); // it did not follow while hidden
}

void DistributionWindow::redraw()
{
    // Stopped first, so that a redraw already due from statisticsChanged does not run again right
    // after this one.
    m_redrawTimer.stop();
    const LiveStatistics& s = m_statistics;
    QString settings;
    // "Nothing drawn yet" shows only when there is no service name and neither raw nor drawn
    // statistics. Otherwise the raw range is shown, with the accuracy only when drawn numbers
    // exist.
    if (s.serviceName().isEmpty() && !s.raw() && !s.drawn())
        settings = QStringLiteral("Nothing drawn yet.");
    else
        settings = QStringLiteral("Service \"%1\", raw values %2 to %3")
                       .arg(s.serviceName())
                       .arg(s.min())
                       .arg(s.max()) +
                   (s.drawn() ? QStringLiteral(", drawn numbers at accuracy %1.").arg(s.accuracy())
                              : QStringLiteral("."));
    // The remaining allowance and the reason for fresh statistics each get their own line, and
    // only when they have text.
    if (!s.left().isEmpty())
        settings += u'\n' + s.left();
    if (!s.freshReason().isEmpty())
        settings += u'\n' + s.freshReason();
    lblSettings->setText(settings);
    drawHistogram();
    fillTable();
    Q_EMIT redrawn();
}

void DistributionWindow::drawHistogram()
{
    const auto& drawn = m_statistics.drawn();
    // The bar set is emptied and refilled and the curve replaced whole each time, so no stale bins
    // stay when there are no drawn numbers.
    m_observed->remove(0, m_observed->count());
    QList<QPointF> curve;
    double top = 0;
    if (drawn) {
        QList<qreal> counts;
        for (const std::uint64_t c : drawn->histogram()) {
            counts << qreal(c);
            top = std::max(top, qreal(c));
        }
        m_observed->append(counts);
        const std::vector<double> expected = drawn->expectedHistogram();
        for (std::size_t k = 0; k < expected.size(); ++k) {
            // Bin k of n is placed at its middle on the 0 to 1 axis; for example, bin 3 of 20 sits
            // at 0.175.
            curve << QPointF((qreal(k) + 0.5) / qreal(expected.size()), expected[k]);
            top = std::max(top, expected[k]);
        }
    }
    m_expected->replace(curve);
    chtHistogram->setAccessibleDescription(histogramSummary());
    // Counts are whole: about five ticks, a whole step of 1, 2 or 5 times a power of ten apart.
    const double span = std::max(top * 1.1, 5.0);
    const double rough = span / 5;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    const double mantissa = rough / power;
    const double step = std::max(1.0, (mantissa <= 1   ? 1
                                       : mantissa <= 2 ? 2
                                       : mantissa <= 5 ? 5
                                                       : 10) *
                                          power);
    m_countAxis->setTickInterval(step);
    m_countAxis->setRange(0, std::ceil(span / step) * step);
}

QString DistributionWindow::histogramSummary() const
{
    // What the chart shows, in words, for those who do not see it.
    const auto& drawn = m_statistics.drawn();
    // A total of zero covers both missing drawn statistics and an empty or all-zero histogram.
    // Past that check the histogram is not empty, so the minmax below has elements.
    const std::uint64_t total = drawn ? std::accumulate(drawn->histogram().begin(),
                                                        drawn->histogram().end(), std::uint64_t(0))
                                      : 0;
    if (total == 0)
        return QStringLiteral("No numbers drawn yet.");
    const auto& counts = drawn->histogram();
    const auto [fewest, most] = std::minmax_element(counts.begin(), counts.end());
    const std::vector<double> expected = drawn->expectedHistogram();
    const auto [low, high] = std::minmax_element(expected.begin(), expected.end());
    // Expected counts are rounded to whole numbers. When the lowest and highest round alike, only
    // one is given; for example, 49.6 and 50.4 both read "about 50".
    const auto whole = [](double x) { return QString::number(std::llround(x)); };
    return QStringLiteral("%1 drawn numbers in %2 bins from 0 to 1: from %3 to %4 in a bin, "
                          "where %5 were expected.")
        .arg(total)
        .arg(counts.size())
        .arg(*fewest)
        .arg(*most)
        .arg(whole(*low) == whole(*high)
                 ? QStringLiteral("about %1").arg(whole(*low))
                 : QStringLiteral("%1 to %2").arg(whole(*low), whole(*high)));
}

void DistributionWindow::fillTable()
{
    const LiveStatistics& s = m_statistics;
    if (const auto& raw = s.raw()) {
        stats::Summary summary = raw->summary();
        // Whether the raw values are bytes decides the Monte Carlo row of this column.
        fillColumn(*tblQuality, RawColumn, summary, s.rawAreBytes());
        QString verdict = QStringLiteral("Raw values: ") + stats::verdict(summary.pValue);
        // Values that were no number are not in the summary. They are only mentioned after the
        // verdict, with their count.
        if (s.rawNotNumbers() > 0)
            verdict += QStringLiteral(" (%1 values were no number and are not counted)")
                           .arg(s.rawNotNumbers());
        lblRawVerdict->setText(verdict);
    } else {
        // With no raw statistics, a default Summary fills the column so that old figures do not
        // remain.
        fillColumn(*tblQuality, RawColumn, {}, false);
        lblRawVerdict->setText(QStringLiteral("Raw values: none yet"));
    }
    if (const auto& drawn = s.drawn()) {
        const stats::Summary summary = drawn->summary();
        fillColumn(*tblQuality, DrawnColumn, summary, false);
        // The mean of several raw values is not uniform: it has its own exact distribution.
        const QString model =
            s.accuracy() == 1
                ? QString()
                : QStringLiteral("the distribution of a mean of %1 values").arg(s.accuracy());
        lblDrawnVerdict->setText(QStringLiteral("Drawn numbers: ") +
                                 stats::verdict(summary.pValue, model));
    } else {
        fillColumn(*tblQuality, DrawnColumn, {}, false);
        lblDrawnVerdict->setText(QStringLiteral("Drawn numbers: none yet"));
    }
}

} // namespace quenlar
