// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QTimer>
#include <QWidget>

#include <cstdint>

class QBarSet;
class QChart;
class QChartView;
class QLabel;
class QLineSeries;
class QTableWidget;
class QValueAxis;

namespace quenlar {

class LiveStatistics;

// The distribution of the drawn numbers as a histogram with the expected curve over it,
// and the quality figures of the raw values and the drawn numbers. It reads the window's
// statistics and follows them at most four times a second, and only while it is shown.
class DistributionWindow final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DistributionWindow)

public:
    explicit DistributionWindow(const LiveStatistics& statistics, QWidget* parent = nullptr);

    // The statistics have grown: redraw soon, not now.
    void statisticsChanged()
    {
        if (isVisible() && !m_redrawTimer.isActive())
            m_redrawTimer.start();
    }

    static constexpr int RedrawIntervalMs = 250;

Q_SIGNALS:
    void redrawn();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void redraw();
    void drawHistogram();
    void fillTable();
    QString histogramSummary() const;

    const LiveStatistics& m_statistics;
    QTimer m_redrawTimer;
    QLabel* lblSettings = nullptr;
    QChart* m_chart = nullptr;
    QChartView* chtHistogram = nullptr;
    QBarSet* m_observed = nullptr;
    QLineSeries* m_expected = nullptr;
    QValueAxis* m_countAxis = nullptr;
    QTableWidget* tblQuality = nullptr;
    QLabel* lblRawVerdict = nullptr;
    QLabel* lblDrawnVerdict = nullptr;
};

} // namespace quenlar
