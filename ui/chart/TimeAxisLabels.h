#pragma once
#include <QColor>
#include <QFont>
#include <QRect>
#include <QStringList>
#include <QWidget>
#include <vector>

#include "ui/ChartWindow.h"

// The clock times under the lowest pane, one under each of the time grid's lines: a strip of
// the pane's view of its own (the panes' time axes stay fixed, their labels hidden), so that a
// moving range re-lays out no axis and repaints only these few plain labels.
class ChartWindow::TimeAxisLabels : public QWidget {
public:
    static constexpr int kGap = 9;  // below the value axis' lowest label

    TimeAxisLabels(QWidget* viewport, const QChart* chart, const QFont& font, const QColor& colour);
    // `plot`: the plot area in the viewport's coordinates.
    void Fit(const QRect& plot);
    // The labels at their places, as fractions of the plot area's width.
    void Set(QStringList texts, std::vector<double> at);
    const QStringList& Texts() const { return texts_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    const QChart* chart_;
    QFont font_;
    QColor colour_;
    QRect plot_;
    QStringList texts_;
    std::vector<double> at_;
};
